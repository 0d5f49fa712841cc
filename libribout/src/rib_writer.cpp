#include "rib_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace ribout {

RibWriter::RibWriter(std::unique_ptr<Destination> destination)
    : destination_(std::move(destination)), buffer_(new char[kCapacity]) {}

void RibWriter::header() { putText("##RenderMan RIB-Structure 1.0\nversion 3.03\n"); }

void RibWriter::request(std::string_view name, std::span<const Arg> args,
                        std::span<const Param> params) {
    putText(name);
    for (const Arg& arg : args) {
        switch (arg.kind) {
            case Arg::Kind::Float:
                put(' ');
                putFloat(arg.f);
                break;
            case Arg::Kind::Int:
                put(' ');
                putInt(arg.i);
                break;
            case Arg::Kind::String:
                put(' ');
                putString(arg.s);
                break;
            case Arg::Kind::Floats:
                put(' ');
                if (arg.bracketed) put('[');
                for (std::size_t k = 0; k < arg.n; ++k) {
                    if (k > 0) put(' ');
                    putFloat(arg.p[k]);
                }
                if (arg.bracketed) put(']');
                break;
        }
    }
    for (const Param& param : params) putParam(param);
    put('\n');
}

void RibWriter::flush() {
    if (size_ == 0) return;
    destination_->write(buffer_.get(), size_);
    size_ = 0;
}

void RibWriter::close() {
    flush();
    destination_->close();
}

char* RibWriter::formatFloat(char* out, RtFloat value) {
    if (value == 0 && std::signbit(value)) {
        // "-0" would read back as the integer 0 and lose the sign.
        std::memcpy(out, "-0.0", 4);
        return out + 4;
    }
    // Beyond 1e9 a plain integer form could overflow a reader's integer; the exponent form can't.
    auto format =
        std::fabs(value) >= 1e9f ? std::chars_format::scientific : std::chars_format::general;
    auto result = format == std::chars_format::general
                      ? std::to_chars(out, out + kNumberRoom, value)
                      : std::to_chars(out, out + kNumberRoom, value, format);
    return result.ptr;
}

void RibWriter::putText(std::string_view text) {
    while (!text.empty()) {
        room(1);
        std::size_t chunk = std::min(text.size(), kCapacity - size_);
        std::memcpy(buffer_.get() + size_, text.data(), chunk);
        size_ += chunk;
        text.remove_prefix(chunk);
    }
}

void RibWriter::putFloat(RtFloat value) {
    room(kNumberRoom);
    size_ = static_cast<std::size_t>(formatFloat(buffer_.get() + size_, value) - buffer_.get());
}

void RibWriter::putInt(RtInt value) {
    room(kNumberRoom);
    auto result = std::to_chars(buffer_.get() + size_, buffer_.get() + kCapacity, value);
    size_ = static_cast<std::size_t>(result.ptr - buffer_.get());
}

void RibWriter::putString(std::string_view text) {
    put('"');
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
            put(c);
            continue;
        }
        // Nothing but the closing quote may end the string, and no raw line break may appear.
        room(4);
        char* out = buffer_.get() + size_;
        out[0] = '\\';
        switch (c) {
            case '"':
                out[1] = '"';
                size_ += 2;
                continue;
            case '\\':
                out[1] = '\\';
                size_ += 2;
                continue;
            case '\n':
                out[1] = 'n';
                size_ += 2;
                continue;
            case '\r':
                out[1] = 'r';
                size_ += 2;
                continue;
            case '\t':
                out[1] = 't';
                size_ += 2;
                continue;
            case '\b':
                out[1] = 'b';
                size_ += 2;
                continue;
            case '\f':
                out[1] = 'f';
                size_ += 2;
                continue;
            default:
                break;
        }
        // Always three octal digits, so a following digit is never taken into the escape.
        out[1] = static_cast<char>('0' + (byte >> 6));
        out[2] = static_cast<char>('0' + ((byte >> 3) & 7));
        out[3] = static_cast<char>('0' + (byte & 7));
        size_ += 4;
    }
    put('"');
}

void RibWriter::putParam(const Param& param) {
    put(' ');
    putString(param.token);
    putText(" [");
    for (std::size_t k = 0; k < param.count; ++k) {
        if (k > 0) put(' ');
        switch (scalarOf(param.declaration.type)) {
            case Scalar::Float:
                putFloat(static_cast<const RtFloat*>(param.values)[k]);
                break;
            case Scalar::Integer:
                putInt(static_cast<const RtInt*>(param.values)[k]);
                break;
            case Scalar::String:
                putString(static_cast<const RtString*>(param.values)[k]);
                break;
        }
    }
    put(']');
}

}  // namespace ribout

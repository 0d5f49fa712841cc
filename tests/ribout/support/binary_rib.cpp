/*
 * Turns a binary RIB byte stream into ASCII RIB text that the text tokenizer can read, and builds
 * test byte strings from hex. Decoder walks the input once with a single cursor. Bytes below 0x80
 * are copied as ASCII, keeping quoted strings and comments whole; other bytes are decoded as
 * binary tokens (integers and fixed-point numbers, strings, floats, doubles, float arrays, request
 * codes and definitions) and written as space-padded ASCII. Request codes and string tokens are
 * kept in maps as they are defined, so a definition must come before its use. On malformed input,
 * decoding stops, the error names the byte offset, and the text decoded so far is still returned.
 */
#include "support/binary_rib.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace ribtest {
namespace {

class Decoder {
  public:
    explicit Decoder(std::string_view stream) : in_(stream) {}

    // Decodes until the input ends or a malformed token throws; out_ holds everything decoded
    // before the failure.
    std::string run(std::string& error) {
        try {
            while (at_ < in_.size()) step();
        } catch (const std::runtime_error& failure) {
            error = "byte " + std::to_string(at_) + ": " + failure.what();
        }
        return out_;
    }

  private:
    unsigned byte() {
        if (at_ >= in_.size()) throw std::runtime_error("the stream ends inside a token");
        return static_cast<unsigned char>(in_[at_++]);
    }

    // Reads big-endian, so bytes 01 02 give 0x0102.
    std::uint32_t unsignedOf(int count) {
        std::uint32_t value = 0;
        for (int k = 0; k < count; ++k) value = value << 8 | byte();
        return value;
    }

    std::string_view take(std::size_t count) {
        // Comparing the remaining length avoids overflow in at_ + count.
        if (in_.size() - at_ < count) throw std::runtime_error("the stream ends inside a token");
        std::string_view text = in_.substr(at_, count);
        at_ += count;
        return text;
    }

    float floatOf() { return std::bit_cast<float>(unsignedOf(4)); }

    // Spaces on both sides keep the number apart from its neighbours.
    void number(float value) {
        char text[32];
        out_ += ' ';
        out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
        out_ += ' ';
    }

    void quoted(std::string_view text) {
        out_ += " \"";
        for (char c : text) {
            const auto b = static_cast<unsigned char>(c);
            // Quotes, backslashes, control bytes and bytes from 0x7f up become three octal digits,
            // so '"' (0x22) is written as \042.
            if (c == '"' || c == '\\' || b < 0x20 || b >= 0x7f) {
                const char escape[] = {'\\', static_cast<char>('0' + (b >> 6)),
                                       static_cast<char>('0' + ((b >> 3) & 7)),
                                       static_cast<char>('0' + (b & 7))};
                out_.append(escape, 4);
            } else {
                out_ += c;
            }
        }
        out_ += "\" ";
    }

    // A string token in binary form (short or long), as its text.
    std::string stringToken() {
        const unsigned first = byte();
        // 0x90 to 0x9F carry the length, 0 to 15, in the low nibble.
        if (first >= 0x90 && first <= 0x9F) return std::string(take(first - 0x90));
        if (first >= 0xA0 && first <= 0xA3) {
            // 0xA0 to 0xA3 give the length in the next 1 to 4 bytes.
            return std::string(take(unsignedOf(static_cast<int>(first - 0xA0 + 1))));
        }
        throw std::runtime_error("expected a string token");
    }

    void step() {
        // Peeks without advancing, so ascii() can read this byte itself.
        const unsigned first = static_cast<unsigned char>(in_[at_]);
        if (first < 0x80) {
            ascii();
            return;
        }
        ++at_;
        if (first <= 0x8F) {
            // The low two bits give a width of 1 to 4 bytes, and bits 2–3 give the number of
            // fraction bytes; 0x85 followed by FF 80 reads 0xFF80, sign-extends to -128 and
            // divides by 256, giving -0.5.
            const int width = static_cast<int>(first & 3) + 1;
            const int fraction = static_cast<int>((first >> 2) & 3);
            std::uint32_t raw = unsignedOf(width);
            // Sign-extend from the width read.
            const int shift = 32 - 8 * width;
            const auto value = static_cast<std::int32_t>(raw << shift) >> shift;
            if (fraction == 0) {
                out_ += ' ' + std::to_string(value) + ' ';
            } else {
                number(static_cast<float>(value) / static_cast<float>(1u << (8 * fraction)));
            }
        } else if (first <= 0xA3) {
            // Steps back so stringToken reads the lead byte again and picks the short or long
            // form.
            --at_;
            quoted(stringToken());
        } else if (first == 0xA4) {
            number(floatOf());
        } else if (first == 0xA5) {
            const std::uint64_t high = unsignedOf(4);
            const std::uint64_t low = unsignedOf(4);
            // The double is narrowed to float before being written.
            number(static_cast<float>(std::bit_cast<double>(high << 32 | low)));
        } else if (first == 0xA6) {
            auto found = requests_.find(byte());
            if (found == requests_.end()) throw std::runtime_error("undefined request code");
            // Each request starts on a new line, followed by its name.
            out_ += '\n' + found->second + ' ';
        } else if (first >= 0xC8 && first <= 0xCB) {
            // The count takes 1 to 4 bytes, and then that many 4-byte floats follow.
            const std::uint32_t count = unsignedOf(static_cast<int>(first - 0xC8 + 1));
            out_ += " [";
            for (std::uint32_t k = 0; k < count; ++k) number(floatOf());
            out_ += "] ";
        } else if (first == 0xCC) {
            const unsigned code = byte();
            // Defines a request code for later 0xA6 tokens.
            requests_[code] = stringToken();
        } else if (first == 0xCD || first == 0xCE) {
            const std::uint32_t token = unsignedOf(static_cast<int>(first - 0xCD + 1));
            // The string token number takes 1 or 2 bytes; later 0xCF and 0xD0 tokens look it up.
            strings_[token] = stringToken();
        } else if (first == 0xCF || first == 0xD0) {
            auto found = strings_.find(unsignedOf(static_cast<int>(first - 0xCF + 1)));
            if (found == strings_.end()) throw std::runtime_error("undefined string token");
            quoted(found->second);
        } else {
            throw std::runtime_error("reserved byte " + std::to_string(first));
        }
    }

    // Copies ASCII text up to the next binary token, keeping strings and comments whole.
    void ascii() {
        const char c = in_[at_++];
        out_ += c;
        // Copies a comment up to its newline and leaves the newline for the next step.
        if (c == '#') {
            while (at_ < in_.size() && in_[at_] != '\n') out_ += in_[at_++];
        } else if (c == '"') {
            while (at_ < in_.size()) {
                const char s = in_[at_++];
                out_ += s;
                // The byte after a backslash is copied at once, so an escaped quote does not end
                // the string.
                if (s == '\\' && at_ < in_.size()) {
                    out_ += in_[at_++];
                } else if (s == '"') {
                    break;
                }
            }
        }
    }

    std::string_view in_;
    std::size_t at_ = 0;
    std::string out_;
    // Filled as definitions are read, so any use before its definition throws.
    std::map<unsigned, std::string> requests_;
    std::map<std::uint32_t, std::string> strings_;
};

}  // namespace

std::string binaryToAscii(std::string_view stream, std::string& error) {
    return Decoder(stream).run(error);
}

// Turns hex pairs into bytes and skips spaces, so "0a ff" gives the two bytes 0x0A and 0xFF.
std::string bytes(std::string_view hex) {
    std::string out;
    for (std::size_t at = 0; at < hex.size();) {
        if (hex[at] == ' ') {
            ++at;
            continue;
        }
        unsigned value = 0;
        std::from_chars(hex.data() + at, hex.data() + at + 2, value, 16);
        out += static_cast<char>(value);
        at += 2;
    }
    return out;
}

}  // namespace ribtest

/*
 * Resolves the file names an input mentions: parseSearchPath builds the per-kind lists the stream
 * sets, folderOf gives the folder an input's names are relative to, and findFile tries that folder
 * and then each list in order.
 */
#include "scene/search_paths.h"

#include <filesystem>
#include <system_error>

namespace rgl {

std::vector<std::string>* SearchPaths::list(std::string_view kind) {
    if (kind == "archive") return &archive;
    if (kind == "resource") return &resource;
    if (kind == "procedural") return &procedural;
    return nullptr;
}

std::vector<std::string> parseSearchPath(std::string_view value,
                                         const std::vector<std::string>& previous) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Looping while start <= size means a trailing ':' yields a final empty entry, which is
    // dropped; for "a:&:@" with previous {p} the result is {a, p}.
    while (start <= value.size()) {
        std::size_t end = value.find(':', start);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view entry = value.substr(start, end - start);
        if (entry == "&") {
            out.insert(out.end(), previous.begin(), previous.end());
        } else if (entry != "@" && !entry.empty()) {
            out.emplace_back(entry);
        }
        start = end + 1;
    }
    return out;
}

std::string folderOf(std::string_view inputName) {
    // A name starting with '<' is taken as an input that is not a file.
    if (inputName.empty() || inputName.front() == '<') return {};
    return std::filesystem::path(inputName).parent_path().string();
}

namespace {

bool isFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

std::optional<std::string> findFile(std::string_view name, const std::string& folder,
                                    std::initializer_list<const std::vector<std::string>*> lists) {
    if (name.empty()) return std::nullopt;
    const std::filesystem::path path(name);
    if (path.is_absolute()) return isFile(path) ? std::optional(path.string()) : std::nullopt;
    const std::filesystem::path here = folder.empty() ? path : std::filesystem::path(folder) / path;
    if (isFile(here)) return here.string();
    // An explicitly relative name not found in folder is not searched for further.
    if (name.starts_with("./") || name.starts_with("../")) return std::nullopt;
    for (const std::vector<std::string>* list : lists)
        for (const std::string& dir : *list) {
            std::filesystem::path base(dir);
            // A relative list folder such as "lib" becomes folder/lib.
            if (base.is_relative() && !folder.empty()) base = std::filesystem::path(folder) / base;
            const std::filesystem::path candidate = base / path;
            if (isFile(candidate)) return candidate.string();
        }
    return std::nullopt;
}

}  // namespace rgl

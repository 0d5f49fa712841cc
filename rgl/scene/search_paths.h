#ifndef RGL_SCENE_SEARCH_PATHS_H
#define RGL_SCENE_SEARCH_PATHS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rgl {

// The folders the stream names with Option "searchpath", by kind. "archive" serves ReadArchive
// and DelayedReadArchive, "procedural" the libraries of DynamicLoad; "resource" is searched for
// both after their own list.
struct SearchPaths {
    std::vector<std::string> archive, resource, procedural;

    // The list an option name sets, or null for a kind that names nothing rgl reads
    // ("shader", "texture", ...).
    std::vector<std::string>* list(std::string_view kind);
};

// A list from the value of a searchpath option: folders separated by ':', where "@" stands for
// rgl's own default list (empty: rgl installs no archives or procedurals of its own) and "&"
// for the list's previous value. Empty entries are dropped.
std::vector<std::string> parseSearchPath(std::string_view value,
                                         const std::vector<std::string>& previous);

// The folder that names in an input are relative to: the folder of the file, or the current
// folder ("") for standard input and other inputs that are not files ("<stdin>", "<...>").
std::string folderOf(std::string_view inputName);

// Finds the file a stream names. An absolute name is taken as it is. A name starting with "./"
// or "../" is relative to folder only. Any other name is looked for in folder, then in each
// folder of the lists in turn (a relative folder of a list is relative to folder too, so that a
// scene's folder can move as a whole).
// Returns the first that exists as a regular file, or nothing.
std::optional<std::string> findFile(std::string_view name, const std::string& folder,
                                    std::initializer_list<const std::vector<std::string>*> lists);

}  // namespace rgl

#endif

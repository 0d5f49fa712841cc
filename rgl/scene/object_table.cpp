/*
 * Maps handles to shared scene definitions and logs, for each define, what the handle held before,
 * so a later forgetSince can restore the table to a mark.
 */
#include "scene/object_table.h"

namespace rgl {

void ObjectTable::define(const std::string& handle, Definition definition) {
    const auto it = byHandle_.find(handle);
    log_.emplace_back(handle, it == byHandle_.end() ? std::nullopt : std::optional(it->second));
    byHandle_[handle] = std::move(definition);
}

const ObjectTable::Definition* ObjectTable::find(const std::string& handle) const {
    const auto it = byHandle_.find(handle);
    return it == byHandle_.end() ? nullptr : &it->second;
}

void ObjectTable::forgetSince(std::size_t mark) {
    // Walking back from the newest entry lets a handle defined twice since the mark end with its
    // oldest value.
    for (std::size_t i = log_.size(); i > mark; --i) {
        auto& [handle, previous] = log_[i - 1];
        if (previous) {
            byHandle_[handle] = std::move(*previous);
        } else {
            byHandle_.erase(handle);
        }
    }
    log_.resize(mark);
}

}  // namespace rgl

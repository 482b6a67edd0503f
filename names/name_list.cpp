/*
 * Builds, filters, copies out and compares a list of names that lie end to end in one buffer. Each
 * name starts where the one before ends, so text and offsets must change together: ab and c are
 * stored as abc with ends 2 and 3.
 */
#include "names/name_list.hpp"

#include <algorithm>

namespace kestova {

NameList::NameList(std::initializer_list<NativeView> names) {
    for (const NativeView name : names) push_back(name);
}

NameList::NameList(const std::vector<NativeString>& names) {
    std::size_t units = 0;
    for (const NativeString& name : names) units += name.size();
    ends_.reserve(names.size());
    units_.reserve(units);
    for (const NativeString& name : names) push_back(name);
}

void NameList::push_back(NativeView name) {
    units_.append(name);
    ends_.push_back(units_.size());
}

void NameList::keep_where(const std::function<bool(std::size_t, NativeView)>& keep) {
    // Kept names move down over the gaps; a name is read before anything is
    // written over it, since writing never passes reading.
    std::size_t kept = 0, written = 0, start = 0;
    for (std::size_t i = 0; i < ends_.size(); ++i) {
        const std::size_t end = ends_[i];
        if (keep(i, NativeView(units_.data() + start, end - start))) {
            // With ab, c, de and c dropped, start is 3 and written 2 at de: it moves down, leaving
            // abde with ends 2 and 4.
            if (written != start)
                std::copy(units_.begin() + static_cast<std::ptrdiff_t>(start),
                          units_.begin() + static_cast<std::ptrdiff_t>(end),
                          units_.begin() + static_cast<std::ptrdiff_t>(written));
            written += end - start;
            ends_[kept++] = written;
        }
        // Taken from end, since ends_[i] may by now hold a kept name's new offset.
        start = end;
    }
    ends_.resize(kept);
    units_.resize(written);
}

std::vector<NativeString> NameList::to_vector() const {
    std::vector<NativeString> names;
    names.reserve(size());
    for (const NativeView name : *this) names.emplace_back(name);
    return names;
}

bool operator==(const NameList& list, const std::vector<NativeString>& names) {
    // The sizes go first: std::equal gets no end for names and would run past a shorter one.
    return list.size() == names.size() && std::equal(list.begin(), list.end(), names.begin());
}

}  // namespace kestova

#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "names/native_name.hpp"

namespace kestova {

// Bare names in order, packed in one buffer: a million names cost their
// bytes and one offset each, not a string object and a heap block each.
// Views into the list stay valid until the list changes.
class NameList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = NativeView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = NativeView;

        const_iterator() = default;
        const_iterator(const NameList* list, std::size_t at) : list_(list), at_(at) {}
        NativeView operator*() const { return (*list_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) { return {list_, at_++}; }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const NameList* list_ = nullptr;
        std::size_t at_ = 0;
    };

    NameList() = default;
    NameList(std::initializer_list<NativeView> names);
    // From separate names, as a caller outside the program may hold them.
    NameList(const std::vector<NativeString>& names);  // NOLINT: a list either way

    void push_back(NativeView name);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    NativeView operator[](std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return NativeView(units_.data() + start, ends_[i] - start);
    }
    NativeView back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Keeps, in order and in place, the names for which keep(index, name) is
    // true; the others are gone once it returns. keep sees each name once, in order.
    void keep_where(const std::function<bool(std::size_t, NativeView)>& keep);

    std::vector<NativeString> to_vector() const;

    bool operator==(const NameList& other) const = default;
    friend bool operator==(const NameList& list, const std::vector<NativeString>& names);

private:
    NativeString units_;
    std::vector<std::size_t> ends_;  // where each name ends in units_
};

}  // namespace kestova

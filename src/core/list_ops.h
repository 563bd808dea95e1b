#pragma once
// Small helpers over the record lists: membership and capped appends.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace tide {

template <class T, class U>
bool contains(const std::vector<T>& v, const U& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Appends x and keeps only the newest `cap` entries.
template <class T>
void push_capped(std::vector<T>& v, T x, std::size_t cap) {
  v.push_back(std::move(x));
  if (v.size() > cap) v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() - cap));
}

}  // namespace tide

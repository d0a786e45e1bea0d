// SPDX-License-Identifier: MIT
// Ordering the sorted range: the records' positions permuted by
// compare_keys, with ties kept in file order.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string_view>

#include "sorter/load_and_sort.h"

// Allocation that reports failure instead of ending the program, so that a
// shortage is told in the program's own words.
template <typename T>
std::unique_ptr<T[]> obtain_array(std::size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// Sorts positions first to record_total - 1 of sorted_order, which still
// hold their own record numbers.  Records that tie on every key keep their
// order, so a range already in order comes out unchanged.
void sort_range(SortData& data, std::size_t first, std::string_view sort_keys);

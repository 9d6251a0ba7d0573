#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// The plug-in state arrives from the host and may hold anything. JUCE's ValueTree
// reader trusts the counts and lengths it finds (a child count of two billion
// reserves that many slots), so every stream is first walked here and checked
// against the bytes that are really there.
//
// Accepted: exactly what ValueTree::writeToStream produces, that is a tree (type
// name, property count, properties as name and var, child count, children) whose
// names are non-empty UTF-8 and whose vars are void, int, int64, double, bool,
// string, binary, array or undefined, with each var's byte count matching its
// content. Bytes after the tree are ignored, as JUCE's reader ignores them: some
// hosts hand back the chunk with padding or trailing data of their own.
// Rejected: anything truncated, negative or oversized counts, unknown var types,
// empty names, a property name twice in one tree (JUCE's reader would merge them),
// invalid UTF-8, nesting deeper than maxStateDepth and more than maxStateElements
// trees, properties and array values in all.

// Trees and arrays nested inside each other; the root tree is depth 1.
constexpr int maxStateDepth = 32;
// Trees, properties and array values together.
constexpr int maxStateElements = 65536;

// Length in bytes of the well-formed tree at the start of data, or -1 when the
// bytes do not start with one.
int measureStateTree (const void* data, size_t size);

// The tree held by the stream, or an invalid tree when the stream is malformed.
// elementCount, when given, receives the number of trees, properties and array
// values of a tree that is returned.
juce::ValueTree readStateTree (const void* data, int sizeInBytes, int* elementCount = nullptr);

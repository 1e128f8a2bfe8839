// The opening steps every model reader shares:
//
//   SceneNode* readFooFile(const char16_t* path, Precision precision, ...)
//   {
//       return readInPrecision(precision, [&]<typename Real>() { return reader.read<Real>(path); });
//   }
//   ...
//   AsyncFileReader file(path);
//   if (!hasInput(file, path, reporter, kFooCannotOpen)) return nullptr;
//   progress.setGroupText(kImportGroupText);
//   GroupNode* group = newModelGroup(path);   // named after the file
#pragma once

#include <cstdint>

#include "model/Precision.h"

class AsyncFileReader;
class GroupNode;
class MessageReporter;
class SceneNode;

// The progress group text of every model import.
inline constexpr char kImportGroupText[] = "Importing input file...";

// Runs read.operator()<Real>() with Real float for Precision::Single and
// double for Precision::Double; null, without calling it, for a value
// outside the enumeration.
template <typename Read>
SceneNode* readInPrecision(Precision precision, Read&& read)
{
    switch (precision) {
    case Precision::Single: return read.template operator()<float>();
    case Precision::Double: return read.template operator()<double>();
    }
    return nullptr;
}

// Whether the opened file holds a byte to read. When it does not (missing,
// unreadable or empty), reports message cannotOpen with the path.
bool hasInput(const AsyncFileReader& file, const char16_t* path, MessageReporter& reporter, std::uint16_t cannotOpen);

// The top node of an imported model: a new group named after the file (the
// path's last component), or null when memory ran out.
GroupNode* newModelGroup(const char16_t* path);

// How a model file being written names the texture images of its
// materials (the MTL writer, the FBX and DAE exchange).
#pragma once

#include "runtime/RefString.h"

// The name under which a file written into outputDirectory refers to the
// texture image at imagePath, both UTF-8. imagePath is where the program
// reached the image: absolute, or relative to the current folder (readers
// make it from the folder of the file that named it). outputDirectory is the
// written file's folder, absolute or relative to the current folder (empty:
// the current folder), with or without a trailing separator.
//
// The name is relative to outputDirectory when the image and that folder
// share a folder below the root of the file system, so that files moved
// together still find their textures; otherwise it is the image's absolute
// path (a texture under /usr/share stays where it is however far the written
// file goes). Symbolic links are resolved first, as the file system follows
// them; the name uses '/'.
//
// A name that is not a path of this system is kept as it is: an embedded
// texture's ("*0") and one that names a drive ("D:/t.png"). An empty path
// stays empty. Never fails: a path the file system cannot resolve is taken
// as it is written.
RefString textureNameFrom(const RefString& imagePath, const RefString& outputDirectory);

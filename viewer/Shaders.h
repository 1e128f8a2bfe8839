// The GLSL programs of the 3D view ("#version 410") and how they are built.
//
// Attribute locations shared by every program: 0 "position", 1 "normal",
// 2 texture coordinate ("texCoord" / "tCoord"), 3 "meanCurv" (the per-vertex
// value the dirty program reads).
//
// Lighting is computed in eye space: "gWorld" is the model-view matrix and the
// eye sits at the origin. Back faces of the lit programs take their light from
// the reversed normal, tinted by "backColor".
#pragma once

#include <GL/glew.h>

#include "viewer/GLRenderer.h"

class LogSink;

struct ProgramSources {
    const char* vertex;
    const char* geometry;  // null: no geometry stage
    const char* fragment;
};

// The sources of one program kind.
const ProgramSources& programSources(ProgramKind kind);

// Builds a program from a vertex and a fragment stage (geometry null) or
// from three stages. Failures are written to log (may be null), one line per
// message followed by the info log, and give 0: "OpenGL: error creating
// shader program", "OpenGL: error creating vertex or fragment shader",
// "OpenGL: error compiling vertex shader" (geometry, fragment alike),
// "OpenGL: error linking shader program". A failed validation is logged
// ("OpenGL: shader program validation failed") and the program still used.
GLuint buildProgram(const char* vertexSource, const char* geometrySource, const char* fragmentSource, LogSink* log);

// Builds every program kind of the renderer that does not exist yet (a kind
// that failed stays 0 and is tried again next time) and looks up its
// uniforms.
void buildMissingPrograms(GLRenderer& renderer, LogSink* log);

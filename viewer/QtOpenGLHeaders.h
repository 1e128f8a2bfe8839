// Qt's OpenGL widget headers for code that also uses GLEW.
//
// GLEW must come before any other GL header. Qt's GL header then includes
// nothing of its own (GLEW has defined the guards of gl.h and glext.h), but
// it warns whenever GLEW came first, and GCC 12 cannot silence a #warning of
// a header. The marker it tests is hidden for the inclusion and restored
// after it.
#pragma once

#include <GL/glew.h>

#pragma push_macro("__GLEW_H__")
#undef __GLEW_H__
#include <QOpenGLContext>
#include <QOpenGLWidget>
#pragma pop_macro("__GLEW_H__")

// Scene names as display text. The readers store names as UTF-8 bytes.
#pragma once

#include <QString>

#include "model/SceneNode.h"
#include "runtime/RefString.h"

inline QString refText(const RefString& text) { return QString::fromUtf8(text.c_str(), qsizetype(text.length())); }

inline QString nodeName(const SceneNode* node) { return refText(node->name); }

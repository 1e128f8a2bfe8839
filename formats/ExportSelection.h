// Which objects an export writes: the process-wide choice the save dialog
// makes before each export ("Objects to save"), read by the OBJ, PLY and STL
// writers when an export starts.
//
//   const ExportSelection& selection = exportSelection();
//   if (selection.visibleOnly && node is hidden) skip the node and its subtree;
//   if (selection.selectedOnly && node is not highlighted after
//       SceneNode::syncHighlight on the export root) skip it;
//
// Both flags are false at start-up (export everything) and are never saved.
// Written only on the GUI thread while no export runs.
#pragma once

#include <cstdint>

struct ExportSelection {
    bool visibleOnly = false;
    bool selectedOnly = false;
};

// The one record of the process.
ExportSelection& exportSelection();

// Inside the flip display: what the character board keeps between paints.
#pragma once

#include <string>

#include "flip/CellBoard.h"
#include "flip/FlipLabel.h"

struct TCustomFlipLabel::TCellState {
  TBitmap Background;  // fill and picture, no cells: what the gaps show
  // Faces between the old and the new character, drawn into their cell.
  TBitmap FromFace, ToFace;
  TBoardGeometry Geometry;
  TCellPlan Plan;
  std::string PlanKey;  // everything Plan and Geometry were made from
  std::string FontKey;  // the face Advance and LineHeight were measured in
  int Advance = 1, LineHeight = 1;
};

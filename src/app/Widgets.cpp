/*
 * Implements the setters and user actions of the widget models. Most setters return early when the
 * value is unchanged, then store it and call Changed so that OnUpdate fires, and only after that
 * raise the widget's own event. Toolbar buttons register with their toolbar when built, and
 * SetDown walks that list to release the others of a group. The memo rebuilds its CR LF text, line
 * list and clamped caret through Store on every edit.
 */
#include "app/Widgets.h"

#include <algorithm>

#include "app/TextFiles.h"

void TWidget::SetEnabled(bool value) {
  if (FEnabled == value) return;
  FEnabled = value;
  Changed();
}

void TWidget::SetHint(const std::string& value) {
  if (FHint == value) return;
  FHint = value;
  Changed();
}

void TWidget::SetShowHint(bool value) {
  if (FShowHint == value) return;
  FShowHint = value;
  Changed();
}

void TEdit::SetText(const std::string& value) {
  if (FText == value) return;
  FText = value;
  Changed();
  // OnChange follows OnUpdate, and because of the early return it runs only when the text really
  // differed.
  if (OnChange) OnChange(this);
}

void TEdit::SetProblem(const std::string& value) {
  if (FProblem == value) return;
  FProblem = value;
  Changed();
}

void TEdit::Exit() {
  if (OnExit) OnExit(this);
}

void TCheckBox::SetChecked(bool value) {
  if (FChecked == value) return;
  FChecked = value;
  Changed();
  // A programmatic SetChecked raises OnClick too, not only Click().
  if (OnClick) OnClick(this);
}

TToolbarButton::TToolbarButton(TToolbar& owner, std::string name, std::string hint, int groupIndex,
                               bool allowAllUp)
    : TWidget(std::move(name)), FOwner(owner), FGroupIndex(groupIndex), FAllowAllUp(allowAllUp) {
  SetHint(hint);
  // The toolbar keeps a raw pointer, so the button must stay at this address while the toolbar's
  // list is used.
  owner.FButtons.push_back(this);
}

void TToolbarButton::SetDown(bool value) {
  if (FGroupIndex == 0) value = false;  // plain buttons never stay down
  if (FDown == value) return;
  FDown = value;
  if (value) {
    // Each released sibling notifies before this button does; pressing tbCenter while tbLeft is
    // down (group 2) updates tbLeft first.
    for (TToolbarButton* b : FOwner.FButtons) {
      if (b != this && b->FGroupIndex == FGroupIndex && b->FDown) {
        b->FDown = false;
        b->Changed();
      }
    }
  }
  Changed();
}

void TToolbarButton::Click() {
  if (!Enabled()) return;
  if (FGroupIndex != 0) {
    if (FDown) {
      // A down button without AllowAllUp stays down, yet OnClick below still runs.
      if (FAllowAllUp) SetDown(false);
    } else {
      SetDown(true);
    }
  }
  if (OnClick) OnClick(this);
}

namespace {

std::string NormalizeBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // CR, LF and CR LF each become one CR LF: "a\rb\nc\r\n" gives "a\r\nb\r\nc\r\n".
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

}  // namespace

void TMemo::Store(std::string text, int selStart) {
  FText = NormalizeBreaks(text);
  // SplitLines yields an empty last entry after a final break ("a\r\n" gives {"a",""}); the next
  // step drops it.
  FLines = SplitLines(FText);
  // The edit control counts no line after a final line break.
  if (!FLines.empty() && FLines.back().empty() && !FText.empty()) FLines.pop_back();
  // The caret is clamped to the byte length: "ab" with selStart 5 leaves it at 2.
  FSelStart = std::clamp(selStart, 0, static_cast<int>(FText.size()));
}

void TMemo::SetText(const std::string& value) {
  // No equality check here, so every call notifies and fires OnChange.
  Store(value, 0);
  Changed();
  if (OnChange) OnChange(this);
}

void TMemo::UserEdit(const std::string& text, int selStart) {
  Store(text, selStart);
  Changed();
  if (OnChange) OnChange(this);
}

void TMemo::SetSelStart(int value) {
  FSelStart = std::clamp(value, 0, static_cast<int>(FText.size()));
  Changed();
}

std::string TMemo::Line(int i) const {
  if (i < 0 || i >= LineCount()) return std::string();
  return FLines[static_cast<size_t>(i)];
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
  // A final empty line needs its own break so that it counts as a line.
  std::string text = JoinLines(lines);
  // {"a",""} joins to "a\r\n", becomes "a\r\n\r\n", splits to {"a","",""} and Store trims it back
  // to {"a",""}.
  if (!lines.empty() && lines.back().empty()) text += "\r\n";
  Store(text, 0);
  Changed();
  if (OnChange) OnChange(this);
}

void TMemo::Add(const std::string& line) {
  std::string text = FText;
  // Appending starts a new line unless the text already ends in a break.
  if (!text.empty() && !(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0))
    text += "\r\n";
  text += line;
  if (line.empty()) text += "\r\n";  // keep an appended empty line countable
  // The caret goes to the end of the new text.
  Store(text, static_cast<int>(text.size()));
  Changed();
  if (OnChange) OnChange(this);
}

void TMemo::LoadFromFile(const std::string& fileName) {
  // DecodeText strips a UTF-8 byte order mark and falls back to Windows-1252 for bytes that are
  // not UTF-8; SetText then normalises the breaks.
  std::string text = DecodeText(ReadFileBytes(fileName));
  SetText(text);
}

TStatusBar::TStatusBar(std::string name, std::vector<int> widths) : TWidget(std::move(name)) {
  for (int w : widths) FPanels.push_back(TStatusPanel{std::string(), w});
}

void TStatusBar::SetPanelText(int i, const std::string& text) {
  // at() throws std::out_of_range for an index outside the panels.
  TStatusPanel& p = FPanels.at(static_cast<size_t>(i));
  if (p.Text == text) return;
  p.Text = text;
  Changed();
}

void TProgressBar::SetMax(int value) {
  // Max is never set below Min, and Position is pulled down so that it stays within the range.
  if (value < FMin) value = FMin;
  if (FMax == value) return;
  FMax = value;
  if (FPosition > FMax) FPosition = FMax;
  Changed();
}

void TProgressBar::SetPosition(int value) {
  value = std::clamp(value, FMin, FMax);
  if (FPosition == value) return;
  FPosition = value;
  Changed();
}

void TRuler::SetStart(double value) {
  if (FStart == value) return;
  FStart = value;
  Changed();
}

std::string TRuler::TickLabel(double value) {
  std::string label;
  // Without an OnTick handler the label stays empty.
  if (OnTick) OnTick(this, value, label);
  return label;
}

void TRuler::Scroll(double start) {
  // OnScroll gets the clamped start and fires even when Start did not change.
  if (start < FMinStart) start = FMinStart;
  SetStart(start);
  if (OnScroll) OnScroll(this, start);
}

/*
 * Builds the Qt main window around a TForm1 model and keeps the two in step in both directions.
 * Construction creates the model first, then the menus, the two top toolbars, the scrolling
 * display, the settings row, the text area and the status bar, because each Bind helper needs the
 * model's members. A Bind helper creates a Qt control, sends the user's action into the model
 * through Run, and installs a model OnUpdate callback that copies the model's state back, blocking
 * signals where that copy would re-trigger them. Run counts its nesting so that a close asked for
 * during a rendering happens only after the outermost handler has returned. The destructor clears
 * the model's callbacks and the fields' focus callbacks before it destroys the model.
 */
#include "gui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

#include "gui/DisplayWidget.h"
#include "gui/HelpWindow.h"
#include "gui/Icons.h"
#include "gui/QtFormHost.h"
#include "gui/QtMessageLoop.h"
#include "gui/TapeWidget.h"

namespace {

// Starting window size in pixels; the constructor adds the board toolbar's height to
// kInitialHeight.
constexpr int kInitialWidth = 766;
constexpr int kInitialHeight = 349;
// Fixed height of the bottom strip that holds the settings and the text area.
constexpr int kSettingsHeight = 163;
constexpr int kTextAreaWidth = 302;
// Dynamic property that stores a widget's model help context number; HelpOnFocus reads it while
// walking up through the parents.
const char kHelpContextProperty[] = "klaptorHelpContext";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// ColorToRGB is applied first, so GetRValue and the others read from the resolved value and not
// from the raw TColor.
QColor ToQColor(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// A line edit that reports losing the focus (the model's Exit) every time,
// not only after a change.
class TFieldEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  // Set by BindEdit to run the model's Exit, and cleared in the destructor before the window's
  // children are destroyed.
  std::function<void()> OnFocusLost;

 protected:
  // Qt's own handling runs first and then the callback. The callback fires whether or not the text
  // changed.
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    if (OnFocusLost) OnFocusLost();
  }
};

// Swallows tooltips of toolbar buttons whose model button has its hint off
// (the toolbar is quiet during a rendering).
class THintFilter : public QObject {
 public:
  // The filter is a child of the tool button widget, so it is deleted with that widget. The model
  // button it refers to must outlive that widget.
  THintFilter(const TToolbarButton& button, QObject* parent) : QObject(parent), FButton(button) {}

 protected:
  // Returning true consumes the ToolTip event so no tooltip appears. ShowHint is read at the
  // moment of hovering, so the filter follows the model as it changes.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTip && !FButton.ShowHint()) return true;
    return QObject::eventFilter(watched, event);
  }

 private:
  const TToolbarButton& FButton;
};

// The memo's caret in the model's terms: a byte offset into the text with CR LF
// line breaks.
int ModelCaret(const QString& text, int position) {
  // Example: text "é\nab" at position 3 gives the prefix "é\na", which is 4 UTF-8 bytes plus 1 for
  // the newline, so 5. That is the offset in the model's "é\r\na".
  const QString before = text.left(position);
  return static_cast<int>(before.toUtf8().size()) + static_cast<int>(before.count(QLatin1Char('\n')));
}

std::string WithCrLf(const QString& text) { return text.toStdString(); }  // the model normalises

// Drops every CR, so model text "a\r\nb" shows as "a\nb" in the memo. SyncMemo compares the memo's
// text against this form.
QString WithoutCr(const std::string& text) {
  QString q = Q(text);
  q.remove(QLatin1Char('\r'));
  return q;
}

}  // namespace

// The host learns of the window before the model is created, and the loop's error hook is set
// before any timer can tick. The model must exist before any Build call, since each one binds to
// its members.
TMainWindow::TMainWindow(TQtFormHost& host, TQtMessageLoop& loop, std::vector<std::string> params)
    : FHost(host), FLoop(loop) {
  setObjectName(QStringLiteral("Form1"));
  FHost.SetWindow(this);
  // An error in a timer tick or a paint goes to the error box like any other.
  FLoop.OnError = [this](const std::string& message) { FHost.ShowError(message); };
  // The window's font is small, as the settings area is laid out for it.
  QFont f = font();
  f.setPixelSize(11);
  setFont(f);
  setWindowIcon(AppIcon());

  // params is moved into the model. The form reference taken here stays valid because FForm is
  // reset only in the destructor.
  FForm = std::make_unique<TForm1>(FHost, std::move(params));
  TForm1& form = *FForm;

  BuildMenus();
  addToolBar(Qt::TopToolBarArea, BuildToolbar());
  // The board's settings on a row of their own: beside the commands they
  // pushed Render and Cancel into the overflow menu at the default width.
  addToolBarBreak(Qt::TopToolBarArea);
  // Kept so that its size hint can be added to the initial height below.
  QToolBar* boardBar = BuildBoardToolbar();
  addToolBar(Qt::TopToolBarArea, boardBar);

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The display area: the flip display at its top-left corner, scrolling when
  // it is larger than the area.
  FDisplayArea = new QScrollArea(central);
  FDisplayArea->setObjectName(QStringLiteral("DisplayArea"));
  FDisplayArea->setFrameShape(QFrame::NoFrame);
  FDisplayArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The display keeps its own size instead of being stretched to the viewport, so a board larger
  // than the area scrolls.
  FDisplayArea->setWidgetResizable(false);
  FDisplay = new TDisplayWidget(*form.Display);
  FDisplay->setObjectName(QStringLiteral("Display"));
  // The display shows the colours the GIF will have.
  FDisplay->SetShown([this]() -> const TBitmap& {
    // A function-local static, so the reference returned stays valid after the lambda returns.
    static const TBitmap none;  // the window is closing
    return FForm ? FForm->ShownSurface() : none;
  });
  FDisplayArea->setWidget(FDisplay);
  // Resize events of the viewport reach eventFilter, which refits the display.
  FDisplayArea->viewport()->installEventFilter(this);
  // Stretch 1 gives all the spare height to the display, since the bottom strip has a fixed
  // height.
  column->addWidget(FDisplayArea, 1);

  auto* bottom = new QWidget(central);
  bottom->setFixedHeight(kSettingsHeight);
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(0, 0, 0, 0);
  bottomRow->setSpacing(0);
  bottomRow->addWidget(BuildSettings(), 1);
  bottomRow->addWidget(BuildTextArea());
  column->addWidget(bottom);
  setCentralWidget(central);

  BuildStatusBar();

  // The loop reports every graphic control it paints. Only a paint of the model's display leads to
  // a refit, a surface refresh and a check of the colour icons.
  FLoop.OnPainted = [this](TGraphicControl* c) {
    if (FForm && c == FForm->Display.get()) DisplayPainted();
  };
  form.OnCaptionChange = [this] { SyncCaption(); };

  // F1 is a window-wide shortcut and not a menu key, so it reaches HelpOnFocus whichever field has
  // the focus.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  help->setContext(Qt::WindowShortcut);
  QObject::connect(help, &QShortcut::activated, this, [this] { HelpOnFocus(); });

  // The window takes the drops; the line edits and the memo turn drops off so files reach it.
  setAcceptDrops(true);
  // The widgets start from the model's current values instead of waiting for an OnUpdate.
  SyncCaption();
  SyncMemo();
  SyncStatus();
  SyncProgress();
  // The FShown colours begin at -1, so this first call sets each colour icon whose colour differs
  // from that.
  SyncColorIcons();
  FDisplay->SurfaceChanged();

  // The board's row comes on top of the classic layout's height, so the
  // display keeps its room.
  const int height = kInitialHeight + boardBar->sizeHint().height();
  resize(kInitialWidth, height);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kInitialWidth / 2, height / 2));
  }
}

TMainWindow::~TMainWindow() {
  // The loop is held by reference and not owned, so its hooks must stop pointing at this window
  // before the window goes.
  FLoop.OnPainted = nullptr;
  FLoop.OnError = nullptr;
  if (FForm) {
    // The model outlives no widget callback: unhook before it goes.
    FForm->OnCaptionChange = nullptr;
    // Each of these model widgets has an OnUpdate that captures this window or one of its Qt
    // widgets. Clearing them keeps the model's teardown from calling into objects that are being
    // destroyed.
    for (TWidget* w : std::initializer_list<TWidget*>{
             &FForm->IntervalEdit, &FForm->FramesPerLineEdit, &FForm->HingeSizeEdit, &FForm->TimePerLineEdit, &FForm->WidthEdit, &FForm->HeightEdit,
             &FForm->cbContinuous, &FForm->CheckBoxMerge, &FForm->CheckBoxCrop, &FForm->CheckBoxPalette,
             &FForm->cbStretch, &FForm->ExactColorsCheckBox, &FForm->CubeColorsCheckBox, &FForm->cbCharacterFlaps, &FForm->StaggerEdit,
             &FForm->cbCycle, &FForm->CycleLimitEdit, &FForm->cbCards, &FForm->cbBounce,
             &FForm->cbLandTogether, &FForm->RowsEdit, &FForm->HeightTape, &FForm->WidthTape, &FForm->WrapButton,
             &FForm->TextArea,
             &FForm->StatusBar, &FForm->ProgressBar})
      w->OnUpdate = nullptr;
    // const_cast is needed because the map's keys are const pointers; the buttons themselves
    // belong to the model.
    for (auto& [button, action] : FActions) const_cast<TToolbarButton*>(button)->OnUpdate = nullptr;
    // Closing the window below (in QWidget's destructor) moves the focus
    // out of a field: by then neither this window nor the model is there.
    // (No moc here, so the fields are told apart by dynamic_cast.)
    for (QLineEdit* e : findChildren<QLineEdit*>())
      if (auto* field = dynamic_cast<TFieldEdit*>(e)) field->OnFocusLost = nullptr;
    // The model is destroyed here, before QWidget's destructor deletes the children. From then on
    // Run returns false for any late event.
    FForm.reset();
  }
  FHost.SetWindow(nullptr);
}

// Returns null for a button that was never bound.
QAction* TMainWindow::ToolAction(const TToolbarButton& button) const {
  auto it = FActions.find(&button);
  return it == FActions.end() ? nullptr : it->second;
}

bool TMainWindow::Run(const std::function<void()>& handler) {
  // Closing the window after the model went (its destructor) still moves the
  // focus out of a field: nothing is left to apply it to.
  if (!FForm) return false;
  bool ok = false;
  // A rendering runs inside a handler and keeps events flowing, so Run can be entered again from
  // inside it. The depth tells the outermost return apart from the others.
  ++FRunDepth;
  try {
    // ok stays false when anything is thrown; otherwise it carries Perform's result.
    ok = FForm->Perform(handler);
  } catch (...) {
    // Perform shows what derives from std::exception; nothing else may
    // reach Qt either.
    FHost.ShowError("Unknown error");
  }
  --FRunDepth;
  // Example: the render handler runs at depth 1, and closeEvent, from a nested Run at depth 2,
  // cancels and sets the flag. That Run returns to depth 1 and nothing happens; the render handler
  // returns to depth 0 with Rendering over, and the close is queued.
  if (FRunDepth == 0 && FCloseAfterRender && !FForm->Rendering) {
    FCloseAfterRender = false;
    // A zero timer lets close run from the event loop after this Run has unwound. closeEvent then
    // finds Rendering false and accepts.
    QTimer::singleShot(0, this, [this] { close(); });
  }
  return ok;
}

void TMainWindow::HelpOnFocus() {
  int context = 0;
  // Walks up from the focused widget through its parents until one has a nonzero context. With no
  // focus, or no context set anywhere, context stays 0.
  for (QWidget* w = QApplication::focusWidget(); w && context == 0; w = w->parentWidget())
    context = w->property(kHelpContextProperty).toInt();
  // Goes through Run, so an error while showing help reaches the error box.
  Run([this, context] { FHost.ShowHelp(context); });
}

// --- Building ---------------------------------------------------------------

void TMainWindow::BuildMenus() {
  TForm1& form = *FForm;
  // Each menu item calls a TForm1 member handler with a null sender inside Run. The member pointer
  // is captured by value.
  auto add = [this](QMenu* menu, const QString& text, const QKeySequence& keys, void (TForm1::*handler)(void*)) {
    QAction* a = menu->addAction(text);
    if (!keys.isEmpty()) a->setShortcut(keys);
    QObject::connect(a, &QAction::triggered, this, [this, handler] { Run([this, handler] { (FForm.get()->*handler)(nullptr); }); });
    return a;
  };
  (void)form;
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  add(file, QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), &TForm1::tbOpenClick)
      ->setObjectName(QStringLiteral("OpenItem"));
  add(file, QStringLiteral("&Save..."), QKeySequence(Qt::CTRL | Qt::Key_S), &TForm1::tbSaveClick)
      ->setObjectName(QStringLiteral("SaveItem"));
  add(file, QStringLiteral("Save &As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &TForm1::SaveAsClick)
      ->setObjectName(QStringLiteral("SaveAsItem"));
  file->addSeparator();
  // Ctrl+R belongs to the toolbar's Render button; the menu names it.
  add(file, QStringLiteral("&Render GIF...\tCtrl+R"), {}, &TForm1::tbRenderClick)
      ->setObjectName(QStringLiteral("RenderGifItem"));
  file->addSeparator();
  add(file, QStringLiteral("&Exit"), QKeySequence(Qt::CTRL | Qt::Key_Q), &TForm1::ExitClick)
      ->setObjectName(QStringLiteral("ExitItem"));

  QMenu* look = menuBar()->addMenu(QStringLiteral("&Appearance"));
  add(look, QStringLiteral("&Font..."), {}, &TForm1::tbFontClick)->setObjectName(QStringLiteral("FontItem"));
  add(look, QStringLiteral("&Hinge Color..."), {}, &TForm1::tbHingeColorClick)
      ->setObjectName(QStringLiteral("HingeColorItem"));
  add(look, QStringLiteral("&Back Color..."), {}, &TForm1::tbBackColorClick)
      ->setObjectName(QStringLiteral("BackColorItem"));
  add(look, QStringLiteral("&Card Color..."), {}, &TForm1::CardColorClick)
      ->setObjectName(QStringLiteral("CardColorItem"));

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  // Zoom is not routed through Run: it is a view setting that the window holds, not the model.
  FFitAction = view->addAction(QStringLiteral("Zoom to &Fit"));
  FFitAction->setObjectName(QStringLiteral("ZoomToFitItem"));
  FFitAction->setCheckable(true);
  FFitAction->setChecked(FZoomToFit);
  FFitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  // SetZoomToFit blocks this action's signals when it sets the check mark, so toggling does not
  // come back here.
  QObject::connect(FFitAction, &QAction::toggled, this, [this](bool on) { SetZoomToFit(on); });
  QAction* actual = view->addAction(QStringLiteral("&Actual Size (1:1)"));
  actual->setObjectName(QStringLiteral("ActualSizeItem"));
  actual->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  // Actual size only turns fit off; SetZoomToFit clears the check mark.
  QObject::connect(actual, &QAction::triggered, this, [this] { SetZoomToFit(false); });

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  // F1 itself opens help on the focused field (HelpOnFocus); the menu shows the key.
  add(help, QStringLiteral("&Contents\tF1"), {}, &TForm1::HelpContentsClick)->setObjectName(QStringLiteral("HelpContentsItem"));
  add(help, QStringLiteral("&Index"), {}, &TForm1::HelpIndexClick)->setObjectName(QStringLiteral("HelpIndexItem"));
}

QAction* TMainWindow::BindButton(TToolbarButton& button, QToolBar* bar, const QString& text) {
  QAction* a = bar->addAction(ToolIcon(Q(button.Name())), text);
  a->setObjectName(Q(button.Name()));
  a->setToolTip(Q(button.Hint()));
  // A nonzero GroupIndex makes the action checkable so that it can mirror the model's Down state.
  a->setCheckable(button.GroupIndex() != 0);
  a->setChecked(button.Down());
  // Registered so that ToolAction and the destructor can find it. Binding the same button twice
  // replaces the entry.
  FActions[&button] = a;
  // A bar that returns no widget for the action gets no hint filter.
  if (QWidget* w = bar->widgetForAction(a)) w->installEventFilter(new THintFilter(button, w));
  // Copies Down, Enabled and Hint with the action's signals blocked, so setChecked does not fire
  // triggered again.
  auto sync = [a, &button] {
    const QSignalBlocker block(a);
    a->setChecked(button.Down());
    a->setEnabled(button.Enabled());
    a->setToolTip(Q(button.Hint()));
  };
  button.OnUpdate = sync;
  // sync runs after the click even when Run fails, so a checkable action that Qt toggled goes back
  // to the model's Down.
  QObject::connect(a, &QAction::triggered, this, [this, &button, sync] {
    Run([&button] { button.Click(); });
    sync();  // Qt toggled the action itself; the model decides
  });
  return a;
}

QToolBar* TMainWindow::BuildToolbar() {
  TForm1& f = *FForm;
  auto* bar = new QToolBar(QStringLiteral("Klaptor"), this);
  bar->setObjectName(QStringLiteral("tbKlaptor"));
  bar->setIconSize(QSize(20, 20));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  BindButton(f.tbOpen, bar, QStringLiteral("Open"));
  BindButton(f.tbSave, bar, QStringLiteral("Save"));
  bar->addSeparator();
  BindButton(f.tbAnimate, bar, QStringLiteral("Animate"));
  bar->addSeparator();
  // The one command the welcome text names: labelled with its word, Ctrl+R.
  QAction* render = BindButton(f.tbRender, bar, QStringLiteral("Render"));
  render->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  // qobject_cast gives null if the widget is not a tool button, and the icon-only style then
  // stays.
  if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(render)))
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  BindButton(f.CancelRenderButton, bar, QStringLiteral("Cancel"));
  bar->addSeparator();
  BindButton(f.tbLeft, bar, QStringLiteral("Left"));
  BindButton(f.tbCenter, bar, QStringLiteral("Center"));
  BindButton(f.tbRight, bar, QStringLiteral("Right"));
  bar->addSeparator();
  BindButton(f.tbFont, bar, QStringLiteral("Font"));
  BindButton(f.FontColorButton, bar, QStringLiteral("Font Color"));
  BindButton(f.tbHingeColor, bar, QStringLiteral("Hinge Color"));
  BindButton(f.tbBackColor, bar, QStringLiteral("Back Color"));
  bar->addSeparator();
  BindButton(f.LoadPictureButton, bar, QStringLiteral("Load Picture"));
  BindButton(f.ClearPictureButton, bar, QStringLiteral("Clear Picture"));
  return bar;
}

QToolBar* TMainWindow::BuildBoardToolbar() {
  TForm1& f = *FForm;
  // The character board: one flap per character, its stagger, the drum cycle
  // and its limit, on a toolbar of their own beside the main one (the
  // settings area has no room left).
  auto* bar = new QToolBar(QStringLiteral("Board"), this);
  bar->setObjectName(QStringLiteral("tbBoard"));
  // Built without a parent; bar->addWidget below takes it over.
  auto* board = new QWidget;
  board->setObjectName(QStringLiteral("BoardSettings"));
  auto* boardRow = new QHBoxLayout(board);
  boardRow->setContentsMargins(4, 0, 4, 0);
  boardRow->setSpacing(3);
  boardRow->addWidget(BindCheckBox(f.cbCharacterFlaps));
  auto* staggerLabel = new QLabel(QStringLiteral("Stagger"));
  QLineEdit* stagger = BindEdit(f.StaggerEdit, 28);
  staggerLabel->setBuddy(stagger);
  boardRow->addWidget(staggerLabel);
  boardRow->addWidget(stagger);
  boardRow->addSpacing(6);
  boardRow->addWidget(BindCheckBox(f.cbCycle));
  boardRow->addWidget(BindEdit(f.CycleLimitEdit, 28));
  boardRow->addSpacing(6);
  boardRow->addWidget(BindCheckBox(f.cbLandTogether));
  auto* rowsLabel = new QLabel(QStringLiteral("Rows"));
  QLineEdit* rows = BindEdit(f.RowsEdit, 28);
  rowsLabel->setBuddy(rows);
  boardRow->addWidget(rowsLabel);
  boardRow->addWidget(rows);
  boardRow->addSpacing(6);
  boardRow->addWidget(BindCheckBox(f.cbCards));
  boardRow->addWidget(BindCheckBox(f.cbBounce));
  bar->addWidget(board);
  // Set before the Card Color button is added, so that button gets 20-pixel icons like the main
  // bar.
  bar->setIconSize(QSize(20, 20));
  BindButton(f.CardColorButton, bar, QStringLiteral("Card Color"));
  return bar;
}

void TMainWindow::SetHelpContext(QWidget* widget, const TWidget& model) {
  // Only nonzero contexts are stored, so a widget without one lets HelpOnFocus go on to its
  // parent.
  if (model.HelpContext() != 0) widget->setProperty(kHelpContextProperty, model.HelpContext());
}

void TMainWindow::ShowHint(QWidget* widget, const TWidget& model) {
  // ShowHint off gives an empty tooltip, which also clears a tooltip that was set earlier.
  widget->setToolTip(model.ShowHint() ? Q(model.Hint()) : QString());
}

QLineEdit* TMainWindow::BindEdit(TEdit& edit, int width) {
  auto* e = new TFieldEdit(Q(edit.Text()));
  e->setObjectName(Q(edit.Name()));
  // Width in pixels from the callers: 42 in the settings area, 28 on the board bar.
  e->setFixedWidth(width);
  // A file dropped here opens as a flip file (the window takes it), not as text.
  e->setAcceptDrops(false);
  SetHelpContext(e, edit);
  ShowHint(e, edit);
  e->setEnabled(edit.Enabled());
  // textEdited fires only on user typing and not on setText, so the model's text written back in
  // OnUpdate does not come round again.
  QObject::connect(e, &QLineEdit::textEdited, this,
                   [this, &edit](const QString& text) { Run([&edit, text] { edit.SetText(text.toStdString()); }); });
  // Exit runs on every loss of focus, so the model can act on the field's final text even when it
  // did not change.
  e->OnFocusLost = [this, &edit] { Run([&edit] { edit.Exit(); }); };
  edit.OnUpdate = [this, e, &edit] {
    // The text is rewritten only when it differs, so the caret of a field being typed in stays put
    // when the model echoes the same text.
    if (e->text() != Q(edit.Text())) {
      const QSignalBlocker block(e);
      e->setText(Q(edit.Text()));
    }
    e->setEnabled(edit.Enabled());
    // ShowHint runs before the problem check, so the reason's tooltip replaces the hint while the
    // text is not taken. The hint comes back once Problem is empty.
    ShowHint(e, edit);
    // A text the model does not take is marked at the field with the reason.
    const bool bad = !edit.Problem().empty();
    e->setProperty("klaptorInvalid", bad);
    e->setStyleSheet(bad ? QStringLiteral("QLineEdit { border: 2px solid #d00000; background: #ffe4e4; }") : QString());
    if (bad) e->setToolTip(QStringLiteral("Not taken: %1").arg(Q(edit.Problem())));
  };
  // A flip file loaded at start may have left the field marked already.
  edit.OnUpdate();
  return e;
}

QCheckBox* TMainWindow::BindCheckBox(TCheckBox& box) {
  auto* c = new QCheckBox(Q(box.Caption()));
  c->setObjectName(Q(box.Name()));
  c->setChecked(box.Checked());
  SetHelpContext(c, box);
  ShowHint(c, box);
  // clicked fires only on user action. Afterwards the box is reset to the model's Checked, so a
  // value the model keeps unchanged, or an error in Run, shows as it was.
  QObject::connect(c, &QCheckBox::clicked, this, [this, &box, c](bool checked) {
    Run([&box, checked] { box.SetChecked(checked); });
    const QSignalBlocker block(c);
    c->setChecked(box.Checked());
  });
  box.OnUpdate = [this, c, &box] {
    const QSignalBlocker block(c);
    c->setChecked(box.Checked());
    c->setEnabled(box.Enabled());
    ShowHint(c, box);
  };
  return c;
}

QWidget* TMainWindow::BuildSettings() {
  TForm1& f = *FForm;
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("SettingsArea"));
  auto* row = new QHBoxLayout(area);
  row->setContentsMargins(4, 3, 2, 2);
  row->setSpacing(5);

  // Timing fields.
  auto* timing = new QGridLayout;
  timing->setHorizontalSpacing(4);
  timing->setVerticalSpacing(4);
  // Each pair becomes one grid row, label then field, in this order. The Continuous checkbox spans
  // both columns on the row after the last.
  const std::pair<const char*, TEdit*> fields[] = {{"Frame Interval (ms)", &f.IntervalEdit},
                                                   {"Line Frames", &f.FramesPerLineEdit},
                                                   {"Hinge Size", &f.HingeSizeEdit},
                                                   {"Time per line (ms)", &f.TimePerLineEdit}};
  int r = 0;
  for (const auto& [label, edit] : fields) {
    QLineEdit* e = BindEdit(*edit, 42);
    auto* l = new QLabel(QString::fromUtf8(label));
    l->setBuddy(e);
    timing->addWidget(l, r, 0);
    timing->addWidget(e, r, 1);
    ++r;
  }
  timing->addWidget(BindCheckBox(f.cbContinuous), r, 0, 1, 2);
  // The stretch on the empty row below keeps the rows packed at the top.
  timing->setRowStretch(r + 1, 1);
  row->addLayout(timing);

  // Width and height, each with its tape.
  auto addSize = [this, row](const char* label, TEdit& edit, TRuler& ruler, TTapeWidget*& tape) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);
    QLineEdit* e = BindEdit(edit, 42);
    auto* l = new QLabel(QString::fromUtf8(label));
    l->setBuddy(e);
    tape = new TTapeWidget(ruler);
    tape->setObjectName(Q(ruler.Name()));
    // Takes the focus only on a click, so Tab skips the tape.
    tape->setFocusPolicy(Qt::ClickFocus);
    SetHelpContext(tape, ruler);
    ShowHint(tape, ruler);
    // A user scroll passes its start value to the model's ruler. The ruler's OnUpdate only asks
    // for a repaint, since the tape was built over the ruler itself.
    tape->OnUserScroll = [this, &ruler](double start) { Run([&ruler, start] { ruler.Scroll(start); }); };
    ruler.OnUpdate = [tape] { tape->update(); };
    grid->addWidget(l, 0, 0);
    grid->addWidget(e, 1, 0);
    grid->setRowStretch(2, 1);
    // The tape spans three rows in column 1, beside the label, the field and the stretch row.
    grid->addWidget(tape, 0, 1, 3, 1);
    row->addLayout(grid);
  };
  addSize("Width", f.WidthEdit, f.WidthTape, FWidthTape);
  addSize("Height", f.HeightEdit, f.HeightTape, FHeightTape);

  // Optimisation switches and the picture stretch.
  auto* right = new QVBoxLayout;
  auto* group = new QGroupBox(QStringLiteral("GIF  Size Optimize "));
  group->setObjectName(QStringLiteral("GroupBoxOptimize"));
  auto* groupColumn = new QVBoxLayout(group);
  groupColumn->setContentsMargins(4, 2, 4, 2);
  groupColumn->setSpacing(2);
  groupColumn->addWidget(BindCheckBox(f.CheckBoxMerge));
  groupColumn->addWidget(BindCheckBox(f.CheckBoxCrop));
  groupColumn->addWidget(BindCheckBox(f.CheckBoxPalette));
  right->addWidget(group);
  right->addWidget(BindCheckBox(f.cbStretch));
  right->addWidget(BindCheckBox(f.ExactColorsCheckBox));
  right->addWidget(BindCheckBox(f.CubeColorsCheckBox));
  right->addStretch(1);
  row->addLayout(right);

  // The trailing stretch keeps the groups packed to the left.
  row->addStretch(1);
  return area;
}

void TMainWindow::BindMemo() {
  TMemo& memo = FForm->TextArea;
  FMemo->setObjectName(Q(memo.Name()));
  // Every change, typed or pasted, sends the whole text and the caret. SyncMemo's setPlainText is
  // kept out by its signal blocker.
  QObject::connect(FMemo, &QPlainTextEdit::textChanged, this, [this, &memo] {
    const QString text = FMemo->toPlainText();
    const int caret = ModelCaret(text, FMemo->textCursor().position());
    Run([&memo, text, caret] { memo.UserEdit(WithCrLf(text), caret); });
  });
  memo.OnUpdate = [this] { SyncMemo(); };
}

void TMainWindow::SyncMemo() {
  const TMemo& memo = FForm->TextArea;
  const QString text = WithoutCr(memo.Text());
  if (FMemo->toPlainText() == text) return;  // the user's own edit coming back
  const QSignalBlocker block(FMemo);
  FMemo->setPlainText(text);
  QTextCursor cursor = FMemo->textCursor();
  // SelStart is a byte offset into the model's CR LF text, and removing the CRs from its prefix
  // gives the memo position. Example: "ab\r\ncd" with SelStart 5 gives the prefix "ab\r\nc", then
  // "ab\nc", so position 4.
  const std::string before = memo.Text().substr(0, static_cast<size_t>(memo.SelStart()));
  cursor.setPosition(static_cast<int>(WithoutCr(before).size()));
  FMemo->setTextCursor(cursor);
}

QWidget* TMainWindow::BuildTextArea() {
  TForm1& f = *FForm;
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("TextArea"));
  area->setFixedWidth(kTextAreaWidth);
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 2, 0, 0);
  column->setSpacing(2);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 2, 0);
  auto* title = new QLabel(QStringLiteral(" Enter your text here"));
  title->setObjectName(QStringLiteral("TextHeader"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* wrap = new QPushButton(QStringLiteral("&Wrap to Fit"));
  wrap->setObjectName(QStringLiteral("WrapButton"));
  ShowHint(wrap, f.WrapButton);
  QObject::connect(wrap, &QPushButton::clicked, this, [this] { Run([this] { FForm->WrapClick(nullptr); }); });
  f.WrapButton.OnUpdate = [this, wrap] {
    wrap->setEnabled(FForm->WrapButton.Enabled());
    ShowHint(wrap, FForm->WrapButton);
  };
  header->addWidget(title, 1);
  header->addWidget(wrap);
  column->addLayout(header);

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  FMemo = new QPlainTextEdit;
  FMemo->setFrameShape(QFrame::NoFrame);
  // No wrapping: each line the model holds shows on one row. Scroll bars that are always on keep
  // the memo's room steady.
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Dropped files open as flip files (the window takes them), not as text.
  FMemo->setAcceptDrops(false);
  QFont memoFont = FMemo->font();
  memoFont.setPixelSize(12);
  FMemo->setFont(memoFont);
  // FMemo must exist first, since BindMemo connects to it.
  BindMemo();
  body->addWidget(FMemo, 1);

  auto* side = new QToolBar(QStringLiteral("Text"));
  side->setObjectName(QStringLiteral("tbTextArea"));
  side->setOrientation(Qt::Vertical);
  side->setMovable(false);
  side->setIconSize(QSize(20, 20));
  BindButton(f.ClearTextButton, side, QStringLiteral("Clear Text"));
  BindButton(f.LoadTextButton, side, QStringLiteral("Load Text"));
  body->addWidget(side);
  column->addLayout(body, 1);
  return area;
}

void TMainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  const TStatusBar& model = FForm->StatusBar;
  FPanel0 = new QLabel;
  FPanel0->setObjectName(QStringLiteral("StatusPanel0"));
  // Panels 0, 1 and 2 take their widths from the model. Panel 1 is the progress bar, and panel 3
  // has no model width.
  FPanel0->setFixedWidth(model.PanelWidth(0));
  FProgress = new QProgressBar;
  FProgress->setObjectName(Q(FForm->ProgressBar.Name()));
  FProgress->setFixedWidth(model.PanelWidth(1));
  FProgress->setMaximumHeight(16);
  FPanel2 = new QLabel;
  FPanel2->setObjectName(QStringLiteral("StatusPanel2"));
  // The last panel takes the rest of the bar: it shows a whole path.
  FPanel2->setMinimumWidth(model.PanelWidth(2));
  FPanel2->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FPanel3 = new QLabel;
  FPanel3->setObjectName(QStringLiteral("StatusPanel3"));
  // Long results are cut at the window's edge; the tooltip has them whole.
  FPanel3->setMinimumWidth(1);
  // The Ignored horizontal policy lets the label shrink below its text, so a long message does not
  // widen the window.
  FPanel3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(FPanel0);
  bar->addWidget(FProgress);
  // Panel 3 goes before panel 2 with a stretch of 3 against 1, so most of the spare width goes to
  // it.
  bar->addWidget(FPanel3, 3);
  bar->addWidget(FPanel2, 1);
  FForm->StatusBar.OnUpdate = [this] { SyncStatus(); };
  FForm->ProgressBar.OnUpdate = [this] { SyncProgress(); };
}

// --- Model -> widgets ---------------------------------------------------------

void TMainWindow::SyncStatus() {
  // Panel 1 is left out here because SyncProgress drives the progress bar.
  const TStatusBar& s = FForm->StatusBar;
  FPanel0->setText(Q(s.PanelText(0)));
  FPanel2->setText(Q(s.PanelText(2)));
  FPanel2->setToolTip(Q(s.PanelText(2)));
  FPanel3->setText(Q(s.PanelText(3)));
  FPanel3->setToolTip(Q(s.PanelText(3)));
}

void TMainWindow::SyncProgress() {
  const TProgressBar& p = FForm->ProgressBar;
  FProgress->setRange(p.Min(), p.Max());
  FProgress->setValue(p.Position());
}

void TMainWindow::SyncCaption() { setWindowTitle(Q(FForm->Caption())); }

// Rebuilds only the glyphs whose colour changed since the last call. DisplayPainted calls this
// after each paint of the display, so the cached colours avoid building icons on every frame.
void TMainWindow::SyncColorIcons() {
  const TFlipLabel& d = *FForm->Display;
  auto refresh = [this](const TToolbarButton& b, TColor c, TColor& shown) {
    if (c == shown) return;
    shown = c;
    if (QAction* a = ToolAction(b)) a->setIcon(ToolIcon(Q(b.Name()), ToQColor(c)));
  };
  refresh(FForm->FontColorButton, d.Font().Color(), FShownFontColor);
  refresh(FForm->tbHingeColor, d.HingeColor(), FShownHingeColor);
  refresh(FForm->tbBackColor, d.Color(), FShownBackColor);
  // The card colour is resolved together with the back colour through CardColorFor before it is
  // compared.
  refresh(FForm->CardColorButton, CardColorFor(d.CardColor(), d.Color()), FShownCardColor);
}

void TMainWindow::SetZoomToFit(bool fit) {
  FZoomToFit = fit;
  // The check mark is brought into line silently; the blocker stops toggled from calling back
  // here.
  if (FFitAction != nullptr && FFitAction->isChecked() != fit) {
    const QSignalBlocker block(FFitAction);
    FFitAction->setChecked(fit);
  }
  FitDisplay();
}

// Example: a board of 1200×400 in a 600×300 viewport gives min(1, 0.5, 0.75) = 0.5. A board
// smaller than the room stays at 1 and is never enlarged.
void TMainWindow::FitDisplay() {
  // Resize and paint events can come when a member is not set or the model is already gone.
  if (!FForm || !FDisplay || !FDisplayArea) return;
  const TFlipLabel& d = *FForm->Display;
  double scale = 1.0;
  const QSize room = FDisplayArea->viewport()->size();
  // Zero sizes keep the scale at 1 and avoid a division by zero.
  if (FZoomToFit && d.Width() > 0 && d.Height() > 0 && room.width() > 0 && room.height() > 0)
    scale = std::min({1.0, static_cast<double>(room.width()) / d.Width(), static_cast<double>(room.height()) / d.Height()});
  FDisplay->SetScale(scale);
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (FDisplayArea && watched == FDisplayArea->viewport() && event->type() == QEvent::Resize) FitDisplay();
  return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::DisplayPainted() {
  // Refits first, since FitDisplay reads the board's current size, then refreshes the shown
  // surface and the colour icons.
  FitDisplay();
  FDisplay->SurfaceChanged();
  SyncColorIcons();
}

// --- Window events ------------------------------------------------------------

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (FForm && FForm->Rendering) {
    // The rendering runs inside a handler below us: cancel it and close once
    // it has returned.
    FForm->CancelRenderClick(this);
    // Run picks up the flag when the outermost handler returns, and closes then.
    FCloseAfterRender = true;
    event->ignore();
    return;
  }
  // The help window closes together with the main window.
  if (FHost.HelpShown()) FHost.Help().close();
  event->accept();
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  // Accepts only when the first URL is a local file; dropEvent checks it again.
  if (mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().first().isLocalFile())
    event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  // Only the first file is used; any further URLs are ignored.
  const std::string path = urls.first().toLocalFile().toStdString();
  event->acceptProposedAction();
  // Load after the drop has finished, outside the drag's own event handling.
  QTimer::singleShot(0, this, [this, path] { Run([this, path] { FForm->LoadFlipFile(path); }); });
}

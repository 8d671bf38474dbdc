/*
 * Turns a numeric help context into an anchor name inside one built-in HTML page, and shows that
 * page in a separate window scrolled to the anchor. HelpAnchor and the anchors in HelpHtml have to
 * match: each name HelpAnchor returns is an `<a name>` in the page, and the page's own links use
 * the same names with a leading "#". THelpWindow loads the page once when it is built. Each
 * ShowContext call then brings the window forward and scrolls it to the section for that context.
 * A context the switch does not list lands at the top of the page.
 */
#include "gui/HelpWindow.h"

#include <QTextBrowser>
#include <QVBoxLayout>

// Only the four listed contexts have a section of their own; any other value, including zero or a
// negative one, goes to "contents", the anchor at the top of the page. For example, 240 gives
// "ctx240", which heads the Width section in HelpHtml, and 100 gives "contents". A new section
// needs both a case here and a matching `<a name>` in the page, or the browser has nowhere to
// scroll.
QString HelpAnchor(int context) {
  switch (context) {
    case 230:
    case 240:
    case 250:
    case 440:
      // arg writes the number in decimal, so the anchor is "ctx" followed by the context's digits,
      // such as "ctx440" for the Timing section.
      return QStringLiteral("ctx%1").arg(context);
    default:
      return QStringLiteral("contents");
  }
}

// The whole help text is one raw string literal, so its quotes and "#" links need no escaping.
// Every link in it points to an anchor in the same page, so the browser follows each one by
// scrolling rather than loading anything.
QString HelpHtml() {
  return QStringLiteral(R"(
<a name="contents"></a><h2>Klaptor</h2>
<p>Klaptor turns lines of text into a looping animated GIF that looks like a
split-flap board: each new line folds down over the previous one around a hinge
in the middle of the picture.</p>
<ul>
<li><a href="#make">Making a GIF</a></li>
<li><a href="#ctx440">Timing: frame interval, line frames, hinge size, time per line, continuous</a></li>
<li><a href="#ctx240">Width</a> and <a href="#ctx230">Height</a></li>
<li><a href="#ctx250">GIF size optimisation</a> and <a href="#colours">Colours</a></li>
<li><a href="#board">Character board: Flap per Char, Stagger, Cycle, cycle limit</a></li>
<li><a href="#look">Font, colours and background picture</a></li>
<li><a href="#view">Zoom</a></li>
<li><a href="#files">Flip files</a></li>
<li><a href="#keys">Keys</a></li>
</ul>

<a name="make"></a><h3>Making a GIF</h3>
<ol>
<li>Type your text into the text area at the right, one line per flip. The
display plays the lines while you type; the line under the caret is shown at
once.</li>
<li>Set the size, timing, font and colours (see below). <b>Wrap to Fit</b>
breaks long lines so that each fits the display's width.</li>
<li>Press <b>Render</b> on the toolbar (Ctrl+R, or File, Render GIF).
Every frame of every fold is captured, then optimised and written; the
progress bar runs once over all of it. <b>Cancel Gif Rendering</b> stops it
between two frames.</li>
<li>When the frames are done and optimised, choose where to save the GIF. The
status bar then names the file with its frames, size and playing time.</li>
</ol>
<p>The GIF loops for ever. Each line lasts the time per line: the fold takes
<i>Line Frames</i> frames of <i>Frame Interval</i> each, and the last frame of
a line holds it for the rest.</p>

<a name="ctx440"></a><h3>Timing</h3>
<p><b>Frame Interval (ms)</b>: the waiting time before the next frame of a
fold. Smaller is smoother and faster.</p>
<p><b>Line Frames</b>: the number of frames of one fold. More frames make a
smoother fold and a bigger GIF.</p>
<p><b>Hinge Size</b>: the thickness in pixels of the hinge line across the
middle of the picture.</p>
<p><b>Time per line (ms)</b>: the total time each line is shown, fold
included.</p>
<p><b>Continuous</b>: the next line starts folding as soon as the previous fold
has finished; the time per line is then not used (its field is disabled) and
the last frame of each line gets no extra delay in the GIF.</p>
<p>Each field takes only numbers in its range (Frame Interval 0 to 655350 ms,
Line Frames 1 to 1000, Hinge Size 0 to 8192 pixels, Time per line 0 to
6553500 ms). Anything else is marked red at the field, with the range in its
tooltip: the display keeps its last value, a saved flip file keeps the last
value taken, and Render says which field to correct first.</p>

<a name="ctx240"></a><h3>Width</h3>
<p>The width of the display and of the GIF, in pixels (1 to 8192). Type a value or drag the
yellow tape beside the field: the number at the top edge of the tape is the
width. Pulling the tape up makes the display wider, down narrower.</p>

<a name="ctx230"></a><h3>Height</h3>
<p>The height of the display and of the GIF, in pixels, set like the width
with its own yellow tape. Decimal values are rounded to whole pixels.</p>

<a name="ctx250"></a><h3>GIF size optimisation</h3>
<p><b>Palette</b>: one global colour map for the whole animation instead of one
per frame.</p>
<p><b>Merge</b>: pixels that repeat the frame beneath become transparent, so
they compress to almost nothing.</p>
<p><b>Crop</b>: each frame is cut to the rectangle it changes.</p>
<p>Either alone makes the file smaller; both together make it smallest. None
of these changes what the animation shows. Rendering takes a little longer
with them.</p>

<a name="colours"></a><h3>Colours: Exact Colors and Web Cube Colors</h3>
<p>Neither box (the default): the board's background, ink, hinge, card and
tile colours stay exactly as chosen, and the soft edges of the text go on
short ramps of blends between each pair of them, close enough that the eye
sees no step; a background picture's colours fill the rest of the table
(dithered). The display shows the frames in the colours the GIF will have.</p>
<p><b>Web Cube Colors</b>: every frame is put on the 216-colour web cube, so
a colour between its steps comes out a little different.</p>
<p><b>Exact Colors</b>: every colour of every frame is kept where one table
of up to 256 colours can hold them (larger files).</p>

<a name="board"></a><h3>Character board</h3>
<p><b>Flap per Char</b>: the display becomes a board of character cells, each
folding on its own flap; only the characters that change move. A line longer
than the board's cells makes the rendered board wider (the status bar says
so); <b>Wrap to Fit</b> instead wraps the lines into the cells.</p>
<p><b>Stagger</b>: frames between the starts of one changing character and
the next (0: all together; 0 to 1000).</p>
<p><b>Cycle</b>: a changing character passes through the ones between, as a
real drum does (A, B, C ... or 0, 1, 2 ...). The field beside it is the
<b>cycle limit</b>: at most this many characters on the way per line (0 to
100). A line's changes are fitted into its time per line.</p>
<p><b>Land Together</b>: with Stagger or Cycle, every changing character lands
on the same frame.</p>
<p><b>Rows</b>: rows of the board (1 to 64); the text is shown in pages of this
many lines.</p>
<p><b>Cards</b>: each flap is drawn as a card, shaded as it turns, with a
shadow beneath; <b>Change Card Color</b> (toolbar, or Appearance, Card Color)
sets its colour. <b>Bounce</b>: a landing flap rebounds and settles.</p>

<a name="look"></a><h3>Font, colours and background picture</h3>
<p>The toolbar buttons change the font, the font colour, the hinge colour and
the background colour, and load or clear a background picture (BMP, PNG, JPEG,
WebP, or the first frame of a GIF).
<b>Bitmap Stretch to Fit</b> stretches the picture over the whole display. The
three alignment buttons place the text left, centred or right.</p>

<a name="view"></a><h3>Zoom</h3>
<p>A board larger than the window is shown whole, scaled down (View, Zoom to
Fit, Ctrl+0). View, Actual Size (Ctrl+1) shows every pixel, with scroll bars.
The GIF always has the board's full size.</p>

<a name="files"></a><h3>Flip files</h3>
<p>A flip file (.Flp) keeps the settings, colours, font, background picture
path, optimisation switches and text. Open and save it from the File menu or
the toolbar; <code>klaptor FILE.Flp</code> opens one at start, and a flip file
dropped on the window is opened too.</p>

<a name="keys"></a><h3>Keys</h3>
<table>
<tr><td>Ctrl+O</td><td>Open a flip file</td></tr>
<tr><td>Ctrl+S</td><td>Save the flip file</td></tr>
<tr><td>Ctrl+Shift+S</td><td>Save the flip file under a new name</td></tr>
<tr><td>Ctrl+R</td><td>Render the GIF</td></tr>
<tr><td>Ctrl+0</td><td>Zoom the board to fit the window</td></tr>
<tr><td>Ctrl+1</td><td>Show the board at its actual size</td></tr>
<tr><td>Ctrl+Q</td><td>Exit</td></tr>
<tr><td>F1</td><td>Help on the field that has the focus</td></tr>
</table>
)");
}

// Qt::Window makes this a top-level window of its own even though it has a parent; the parent
// still owns it and deletes it along with itself.
THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Klaptor Help"));
  resize(520, 460);
  auto* layout = new QVBoxLayout(this);
  // Zero margins let the browser fill the whole window.
  layout->setContentsMargins(0, 0, 0, 0);
  FBrowser = new QTextBrowser(this);
  // With openLinks on and external links off, a click on one of the page's "#" links scrolls the
  // same browser to that anchor.
  FBrowser->setOpenLinks(true);
  FBrowser->setOpenExternalLinks(false);
  // The page is set once here; every later ShowContext call only scrolls within it.
  FBrowser->setHtml(HelpHtml());
  layout->addWidget(FBrowser);
}

// The context is kept in FContext, and the scroll is redone on every call. A window that is
// already open is therefore raised, activated and moved to the new section, instead of staying
// where the user left it.
void THelpWindow::ShowContext(int context) {
  FContext = context;
  show();
  raise();
  activateWindow();
  FBrowser->scrollToAnchor(HelpAnchor(context));
}

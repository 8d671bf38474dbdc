/*
 * Runs the platform loop on Qt. Each running TTimer is backed by a QTimer whose timeout calls
 * Tick. Invalidate collects controls to repaint and posts at most one queued DeliverPaints at a
 * time on FContext. Ticks and ProcessMessages deliver pending paints first, so a due timer never
 * runs ahead of a requested repaint. Exceptions from ticks and repaints are caught in Guarded and
 * reported through OnError.
 */
#include "gui/QtMessageLoop.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <new>

TQtMessageLoop::TQtMessageLoop() {
  FClock.start();
  SetMessageLoop(this);
}

TQtMessageLoop::~TQtMessageLoop() {
  for (auto& [timer, qt] : FTimers) qt->stop();
  FTimers.clear();
  // Unregisters only while it is still the current loop, so a loop set since then is left in
  // place.
  if (&MessageLoop() == this) SetMessageLoop(nullptr);
}

int64_t TQtMessageLoop::Now() { return FClock.elapsed(); }

void TQtMessageLoop::TimerChanged(TTimer* timer) {
  // A stopped timer keeps its QTimer in FTimers, so a later start reuses both the QTimer and its
  // connection.
  if (!timer->Running()) {
    auto it = FTimers.find(timer);
    if (it != FTimers.end()) it->second->stop();
    return;
  }
  std::unique_ptr<QTimer>& qt = FTimers[timer];
  if (!qt) {
    qt = std::make_unique<QTimer>();
    // The display's frame interval is tens of milliseconds: coarse timers
    // (5 % slack) would make the folds stutter.
    qt->setTimerType(Qt::PreciseTimer);
    // FContext is the connection's context object, so the connection goes away together with the
    // loop.
    QObject::connect(qt.get(), &QTimer::timeout, &FContext, [this, timer] { Tick(timer); });
  }
  // (Re)starts the period from now, as a changed TTimer does.
  qt->start(timer->Interval());
}

void TQtMessageLoop::TimerDestroyed(TTimer* timer) {
  auto it = FTimers.find(timer);
  if (it == FTimers.end()) return;
  it->second->stop();
  // The timer may be dying inside its own tick: let Qt drop the QTimer later.
  QTimer* qt = it->second.release();
  // With every connection removed, no later timeout of this QTimer reaches Tick for the destroyed
  // TTimer.
  QObject::disconnect(qt, nullptr, nullptr, nullptr);
  qt->deleteLater();
  FTimers.erase(it);
}

const QTimer* TQtMessageLoop::QtTimer(const TTimer* timer) const {
  auto it = FTimers.find(const_cast<TTimer*>(timer));
  if (it == FTimers.end() || !it->second->isActive()) return nullptr;
  return it->second.get();
}

void TQtMessageLoop::Tick(TTimer* timer) {
  // Paints go before ticks, as on the headless loop.
  DeliverPaints();
  // Rechecked after the paints, because those may have stopped or destroyed this timer.
  if (FTimers.count(timer) == 0 || !timer->Running()) return;
  Guarded([timer] { timer->Tick(); });
}

void TQtMessageLoop::Invalidate(TGraphicControl* control) {
  if (std::find(FPaints.begin(), FPaints.end(), control) == FPaints.end()) FPaints.push_back(control);
  // FDeliveryQueued keeps at most one delivery queued, however many controls ask.
  if (!FDeliveryQueued) {
    FDeliveryQueued = true;
    QMetaObject::invokeMethod(&FContext, [this] { DeliverPaints(); }, Qt::QueuedConnection);
  }
}

void TQtMessageLoop::ControlDestroyed(TGraphicControl* control) {
  FPaints.erase(std::remove(FPaints.begin(), FPaints.end(), control), FPaints.end());
  // Set to null rather than erased, so DeliverPaints' index loop keeps its positions and skips the
  // entry.
  std::replace(FDelivering.begin(), FDelivering.end(), control, static_cast<TGraphicControl*>(nullptr));
}

bool TQtMessageLoop::PaintPending(const TGraphicControl* control) const {
  return std::find(FPaints.begin(), FPaints.end(), control) != FPaints.end();
}

void TQtMessageLoop::DeliverPaints() {
  FDeliveryQueued = false;
  // When called from inside a repaint, for example through ProcessMessages, it returns at once.
  // New requests then stay in FPaints for the outer delivery to requeue.
  if (FPaints.empty() || !FDelivering.empty()) return;  // no nested delivery
  FDelivering.swap(FPaints);
  FPaints.clear();
  for (size_t i = 0; i < FDelivering.size(); ++i) {
    TGraphicControl* c = FDelivering[i];
    if (!c) continue;
    Guarded([c] { c->Repaint(); });
    // Rechecked after Repaint, because the control may have been destroyed while it painted.
    if (OnPainted && FDelivering[i]) OnPainted(c);
  }
  FDelivering.clear();
  // A paint that asked for another one: deliver it on the next turn.
  if (!FPaints.empty() && !FDeliveryQueued) {
    FDeliveryQueued = true;
    QMetaObject::invokeMethod(&FContext, [this] { DeliverPaints(); }, Qt::QueuedConnection);
  }
}

void TQtMessageLoop::SurfaceChanged(TGraphicControl* control) {
  if (OnPainted) OnPainted(control);
}

void TQtMessageLoop::ProcessMessages() {
  DeliverPaints();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DeliverPaints();
}

void TQtMessageLoop::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::bad_alloc&) {
    if (OnError) OnError("Out of memory");
  } catch (const std::exception& e) {
    if (OnError) OnError(e.what());
  } catch (...) {
    if (OnError) OnError("Unknown error");
  }
}

#pragma once
// Walking a screen with the keyboard as a user would: which stop Tab reaches
// (a field, a button, a link inside a text), whether it can be seen there
// with its focus ring, and keys sent through the window system.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "ui/focus_ring.h"
#include "ui/text.h"

namespace quenvex::screens::test {

// The widget that shows the focus for `focus` (a field for its input).
inline QWidget* focusOwner(QWidget* focus) {
  QWidget* owner = focus;
  while (owner && owner->parentWidget() && owner->parentWidget()->focusProxy() == owner) owner = owner->parentWidget();
  return owner;
}

// The stop that has the focus: the owner's objectName, and for a link in a
// text "name/link text".
inline QString focusedStop() {
  QWidget* owner = focusOwner(QApplication::focusWidget());
  if (!owner) return QStringLiteral("<none>");
  QString name = owner->objectName().isEmpty() ? QString::fromLatin1(owner->metaObject()->className())
                                                : owner->objectName();
  if (auto* text = qobject_cast<ui::Text*>(owner)) name += QLatin1Char('/') + text->focusedLinkText();
  return name;
}

// Presses `key` as the window system delivers it, to the focused widget.
inline void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr) << "no widget has the focus";
  QTest::keyClick(target, key, modifiers);
}

// The focused stop can be seen: shown, with room, not covered by another
// widget at its centre, and the focus ring drawn around it.
inline void expectVisibleStop(QWidget* window) {
  QWidget* owner = focusOwner(QApplication::focusWidget());
  ASSERT_NE(owner, nullptr);
  const std::string name = focusedStop().toStdString();
  EXPECT_TRUE(owner->isVisible()) << name;
  EXPECT_FALSE(owner->size().isEmpty()) << name;
  ui::FocusRing* ring = ui::FocusRing::current();
  ASSERT_NE(ring, nullptr) << name << ": no focus ring";
  EXPECT_EQ(ring->target(), owner) << name;
  EXPECT_TRUE(ring->isVisible()) << name;
  const QRectF area = ring->area();
  EXPECT_FALSE(area.isEmpty()) << name;
  EXPECT_TRUE(QRectF(window->rect()).contains(area)) << name << ": outside the window";
  EXPECT_TRUE(ring->geometry().contains(area.toAlignedRect())) << name;
  EXPECT_TRUE(window->rect().contains(ring->geometry())) << name << ": the ring is cut by the window's edge";
  const QPoint centre = area.center().toPoint();
  QWidget* there = window->childAt(centre);
  EXPECT_TRUE(there == owner || owner->isAncestorOf(there))
      << name << ": covered by " << (there ? there->objectName().toStdString() : std::string("nothing"));
}

}  // namespace quenvex::screens::test

#pragma once
// Lets the window's event loop run until a condition holds. The limit is generous: it only
// stops a test that would otherwise hang, it measures nothing.
#include <QTest>
#include <chrono>

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QTest::qWait(5);
  }
  return true;
}

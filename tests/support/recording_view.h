/*
 * Records what a controller asks of its view, so that a test can drive the controller and then
 * read the public fields. Requests whose order matters go into calls as lines, with status and
 * look also holding the latest value. Size text, gauge values and news hosts keep just their
 * latest state and leave no line in calls, while boxes, general errors and the news hold each have
 * a list of their own.
 */
#pragma once
// Stands where the window would be for the launcher controller: everything the controller asks
// of the screen, kept as readable lines and values for the test to look at.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/controller/launcher_view.h"

class RecordingView : public update::LauncherView {
 public:
  std::vector<std::string> calls;
  std::string status = "StatusLabel";
  std::string look = "none";
  std::int32_t gaugeMaximum = 100;
  std::int32_t gaugePosition = 0;
  std::string sizeText;  // empty: hidden
  std::vector<std::string> boxes;
  std::vector<std::string> generalErrors;
  // Set by a test to make the next look fail; the throw comes before look and calls change, so
  // both still show the earlier state.
  bool failLooks = false;

  void ShowSkin() override { calls.push_back("skin"); }
  void CreateButtons() override { calls.push_back("buttons"); }
  void ShowPlayButtonLook(const update::ButtonLook& chosen) override {
    if (failLooks) throw std::runtime_error("Cannot load Pictures\\ActNG.png");
    look = chosen.hint;
    calls.push_back(std::string("look ") + chosen.hint);
  }
  void SetStatusText(const std::string& text) override {
    status = text;
    calls.push_back("status " + text);
  }
  void ShowSizeText(const std::string& text) override { sizeText = text; }
  void HideSizeText() override { sizeText.clear(); }
  void SetGaugeMaximum(std::int32_t maximum) override {
    if (maximum < 0) throw std::out_of_range("Value must be between 1 and 2147483647");
    gaugeMaximum = maximum;
    // Lowering the maximum pulls the position down with it: at 70 of 100, a new maximum of 50
    // leaves 50, and raising it again does not bring 70 back.
    gaugePosition = std::min(gaugePosition, maximum);
  }
  void SetGaugeProgress(std::int32_t position) override {
    // With a maximum of 100, 150 is kept as 100 and -5 as 0. std::clamp needs a maximum that is
    // not negative, which the check in SetGaugeMaximum keeps.
    gaugePosition = std::clamp(position, 0, gaugeMaximum);
  }
  void Navigate(const std::string& address) override { calls.push_back("navigate " + address); }
  std::vector<std::string> newsHosts;
  void AllowNewsHosts(const std::vector<std::string>& hosts) override { newsHosts = hosts; }
  void ShowMessage(const std::string& text) override { boxes.push_back(text); }
  void ShowInformation(const std::string& text) override {
    boxes.push_back("Information: " + text);
  }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    boxes.push_back(caption + ": " + text);
  }
  void ShowGeneralError(const std::string& text) override { generalErrors.push_back(text); }
  void RequestEnd() override { calls.push_back("end"); }
  void GameStarted() override { calls.push_back("game started"); }
  // The news area's hold during an install, apart from the other calls.
  std::vector<std::string> news;
  void InstallStarting() override { news.push_back("hold"); }
  void InstallEnded() override { news.push_back("release"); }
};

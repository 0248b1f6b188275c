/*
 * Keeps a process-wide list of the existing hosts, which the base constructor joins and the base
 * destructor leaves, so that IsLiveDialog can test a pointer by comparing addresses without
 * dereferencing it. The spec, caption and click functions work on their arguments alone and take
 * no lock.
 */
#include "platform/dialog_host.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace velmaris {
namespace {

// The open dialogs, as the window system knows its windows; dialogs are created on the GUI thread only, the
// mutex keeps a stray call from another thread harmless.
struct LiveDialogs {
  std::mutex mutex;
  std::vector<const DialogHost*> hosts;
};

// Built on first use, so a host with static lifetime finds the list ready and is destroyed before
// it.
LiveDialogs& Live() {
  static LiveDialogs live;
  return live;
}

}  // namespace

DialogSpec& DialogSpec::Add(int id, ControlKind kind, std::string caption, Rect rect, unsigned style,
                            std::optional<ControlColors> colors) {
  controls.push_back(ControlSpec{id, kind, std::move(caption), rect, style, colors});
  return *this;
}

const ControlSpec* DialogSpec::Find(int id) const {
  for (const ControlSpec& control : controls) {
    // With a duplicate id the control added first wins. The pointer leads into the vector, so a
    // later Add can invalidate it.
    if (control.id == id) return &control;
  }
  return nullptr;
}

DialogHost::DialogHost() {
  std::lock_guard lock(Live().mutex);
  Live().hosts.push_back(this);
}

DialogHost::~DialogHost() {
  std::lock_guard lock(Live().mutex);
  auto& hosts = Live().hosts;
  hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

bool IsLiveDialog(const DialogHost* host) {
  if (host == nullptr) return false;
  std::lock_guard lock(Live().mutex);
  const auto& hosts = Live().hosts;
  return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

std::string LabelDisplayText(std::string_view caption) {
  std::string out;
  out.reserve(caption.size());
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      out.push_back(caption[i]);
      continue;
    }
    // A pair is consumed together: "a&&&b" keeps one "&" for the pair, drops the third and gives
    // "a&b".
    if (i + 1 < caption.size() && caption[i + 1] == '&') {
      out.push_back('&');
      ++i;
    }
  }
  return out;
}

bool IsCloseButtonClick(int close_button_id, const DialogMessage& message) {
  // Without the zero test, a click carrying the default id 0 would match a dialog that has no
  // Close button.
  return close_button_id != 0 && message.event == DialogEvent::Command && message.id == close_button_id &&
         message.notice == ControlNotice::Clicked;
}

}  // namespace velmaris

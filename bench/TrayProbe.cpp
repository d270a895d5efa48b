// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program and reports when its tray icon is on screen, timed from just before the
// start: "mapped" when a window of the program's class is viewable (docked in the tray host),
// "painted" when that window first shows what it still shows once it has settled. The second
// is the figure that counts: a program that draws its icon late is caught there.
//   quorvel_tray_probe CLASS PROGRAM [ARGS...]
// prints "PID MAPPED_MS PAINTED_MS" and leaves the program running (its output goes nowhere).
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(1);
// Unchanged this long, the icon counts as settled.
constexpr auto kSettle = std::chrono::milliseconds(400);
constexpr auto kGiveUp = std::chrono::seconds(30);

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

// The first viewable window whose WM_CLASS instance name is `instance`, searched level by
// level with each level's requests sent together, so that a search costs a few round trips.
// Nothing is remembered between searches: the X server hands a closed client's window ids to
// the next client, so a window seen before may be another window now.
std::optional<xcb_window_t> findViewable(xcb_connection_t* x, xcb_window_t root,
                                         std::string_view instance) {
  std::vector<xcb_window_t> level{root};
  while (!level.empty()) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (auto w : level) trees.push_back(xcb_query_tree(x, w));
    std::vector<xcb_window_t> next;
    for (auto cookie : trees) {
      auto tree = own(xcb_query_tree_reply(x, cookie, nullptr));
      if (!tree) continue;
      const auto* children = xcb_query_tree_children(tree.get());
      next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> classes;
    for (auto w : next) {
      attributes.push_back(xcb_get_window_attributes(x, w));
      classes.push_back(xcb_get_property(x, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64));
    }
    std::optional<xcb_window_t> found;
    for (std::size_t i = 0; i < next.size(); ++i) {
      auto state = own(xcb_get_window_attributes_reply(x, attributes[i], nullptr));
      auto name = own(xcb_get_property_reply(x, classes[i], nullptr));
      if (found || !state || !name || state->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      const auto* text = static_cast<const char*>(xcb_get_property_value(name.get()));
      const auto length = static_cast<std::size_t>(xcb_get_property_value_length(name.get()));
      // WM_CLASS is "instance\0class\0".
      if (std::string_view(text, strnlen(text, length)) == instance) found = next[i];
    }
    if (found) return found;
    level = std::move(next);
  }
  return std::nullopt;
}

// A hash of what the window shows now, or nothing when it cannot be read (unmapped, moved).
std::optional<std::uint64_t> contentOf(xcb_connection_t* x, xcb_window_t window) {
  auto geometry = own(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
  if (!geometry) return std::nullopt;
  auto image = own(xcb_get_image_reply(x,
                                       xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                     geometry->width, geometry->height, ~0u),
                                       nullptr));
  if (!image) return std::nullopt;
  std::uint64_t hash = 14695981039346656037ull;
  const auto* bytes = xcb_get_image_data(image.get());
  for (int i = 0; i < xcb_get_image_data_length(image.get()); ++i) {
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  return hash ^ (std::uint64_t{geometry->width} << 48) ^ (std::uint64_t{geometry->height} << 32);
}

double millisecondsSince(Clock::time_point start, Clock::time_point at) {
  return std::chrono::duration<double, std::milli>(at - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quorvel_tray_probe CLASS PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::string_view instance = argv[1];
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "quorvel_tray_probe: no X display\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto start = Clock::now();
  if (posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) {
    std::fprintf(stderr, "quorvel_tray_probe: cannot start %s\n", argv[2]);
    return 1;
  }
  const auto fail = [&](const char* what) {
    std::fprintf(stderr, "quorvel_tray_probe: %s within %lld s\n", what,
                 static_cast<long long>(kGiveUp.count()));
    kill(pid, SIGTERM);
    return 1;
  };

  std::optional<xcb_window_t> window;
  Clock::time_point mapped;
  while (!(window = findViewable(x, root, instance))) {
    if (Clock::now() - start > kGiveUp) return fail("no tray icon");
    std::this_thread::sleep_for(kPoll);
  }
  mapped = Clock::now();

  // Every change of the content, then the first moment it showed its final state.
  std::vector<std::pair<Clock::time_point, std::uint64_t>> changes;
  for (;;) {
    const auto now = Clock::now();
    if (auto content = contentOf(x, *window)) {
      if (changes.empty() || changes.back().second != *content) changes.emplace_back(now, *content);
    }
    if (!changes.empty() && now - changes.back().first >= kSettle) break;
    if (now - start > kGiveUp) return fail("no settled icon");
    std::this_thread::sleep_for(kPoll);
  }
  const auto painted = changes.back().first;
  std::printf("%d %.1f %.1f\n", static_cast<int>(pid), millisecondsSince(start, mapped),
              millisecondsSince(start, painted));
  xcb_disconnect(x);
  return 0;
}

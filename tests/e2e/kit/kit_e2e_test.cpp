// End to end: kitdemo driven by uictl in its own prefix; the PNG of its window shows the change.
#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "prefix_fixture.h"

extern char** environ;

namespace {

// Starts args[0] by its path as given, with no PATH search, so it must be a full path. When outFd
// is given, it becomes the child's standard output. The result is 0 when the spawn fails, never
// -1, so callers test with !pid.
pid_t Spawn(const std::vector<std::string>& args, int outFd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Runs uictl; its exit code and standard output.
int Uictl(const std::vector<std::string>& args, std::string* out = nullptr) {
  int fds[2];
  // Returns -1 before anything is spawned if the pipe cannot be made.
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> all{UICTL, "--timeout", "20"};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = Spawn(all, fds[1]);
  // The parent closes its write end at once so that read sees end of file when uictl exits.
  // Otherwise the loop below would block forever.
  close(fds[1]);
  std::string text;
  char buf[512];
  // The whole output is read before waitpid, so a uictl that writes more than the pipe holds
  // cannot stall while nobody reads.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(fds[0]);
  int status = 0;
  // A failed spawn gives pid 0. The read above still ends, because no child ever held the write
  // end.
  if (!pid || waitpid(pid, &status, 0) != pid) return -1;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads one ARGB32 pixel as cairo stores it: a native 32-bit word, so 0xFFFF0000 is opaque red. A
// PNG that fails to load, or a point past the width or height, gives 0.
uint32_t PixelOf(const std::string& png, int x, int y) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  uint32_t px = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(s) &&
      y < cairo_image_surface_get_height(s)) {
    cairo_surface_flush(s);
    // Rows are stride bytes apart. For (160, 50) the row starts at data + 50 * stride, and index
    // 160 is the pixel's word in it.
    px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
  }
  cairo_surface_destroy(s);
  return px;
}

// Kills and reaps kitdemo when the test's scope ends, including when an ASSERT returns early.
struct Demo {
  pid_t pid = 0;
  Demo() { pid = Spawn({KITDEMO, KIT_SKIN_DIR}); }
  ~Demo() {
    if (!pid) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

}  // namespace

TEST(KitEndToEnd, ClicksSelectionsMessageBoxAndPixels) {
  Demo demo;
  ASSERT_NE(demo.pid, 0);
  ASSERT_EQ(Uictl({"wait", "window", "KitDemo"}), 0);
  // The window existing is not enough. Queries wait until the status text shows it is ready.
  ASSERT_EQ(Uictl({"wait", "text", "KitDemo", "status", "ready"}), 0);
  std::string out;
  ASSERT_EQ(Uictl({"find", "KitDemo", "panel"}, &out), 0);
  EXPECT_EQ(out, "0 30 320 40 1 1");

  std::string before = tavrin::test::Prefix() + "/before.png";
  ASSERT_EQ(Uictl({"png", "KitDemo", before}), 0);
  EXPECT_EQ(PixelOf(before, 160, 50), 0xFFFF0000u);

  ASSERT_EQ(Uictl({"click", "KitDemo", "btn_color"}), 0);
  // Notify changes the panel colour before the status text, so waiting for "green" means the
  // colour is set before the PNG is taken.
  ASSERT_EQ(Uictl({"wait", "text", "KitDemo", "status", "green"}), 0);
  std::string after = tavrin::test::Prefix() + "/after.png";
  ASSERT_EQ(Uictl({"png", "KitDemo", after}), 0);
  EXPECT_EQ(PixelOf(after, 160, 50), 0xFF00FF00u);

  ASSERT_EQ(Uictl({"click", "KitDemo", "opt_b"}), 0);
  ASSERT_EQ(Uictl({"wait", "text", "KitDemo", "status", "selected opt_b"}), 0);
  ASSERT_EQ(Uictl({"state", "KitDemo", "opt_a"}, &out), 0);
  EXPECT_EQ(out, "visible=1 enabled=1 selected=0 checked=0");

  // The box opens after the click; uictl answers it by its caption.
  ASSERT_EQ(Uictl({"click", "KitDemo", "btn_box"}), 0);
  EXPECT_EQ(Uictl({"wait", "window", "提问"}), 0);
  EXPECT_EQ(Uictl({"button", "提问", "否"}), 0);
  // 7 is IDNO, the value MessageBoxW returns for the "否" (No) button.
  EXPECT_EQ(Uictl({"wait", "text", "KitDemo", "status", "answer 7"}), 0);

  // The open dialog: a typed Windows path comes back to the program.
  std::string docs = tavrin::test::Prefix() + "/drive_c/docs";
  // The file must exist under the prefix's drive_c, because the dialog is opened with
  // OFN_FILEMUSTEXIST.
  ASSERT_EQ(std::system(("mkdir -p '" + docs + "' && echo x > '" + docs + "/a.pdf'").c_str()), 0);
  ASSERT_EQ(Uictl({"click", "KitDemo", "btn_open"}), 0);
  EXPECT_EQ(Uictl({"wait", "window", "请选择文件"}), 0);
  EXPECT_EQ(Uictl({"type", "请选择文件", "fd_path", "C:\\docs\\a.pdf"}), 0);
  EXPECT_EQ(Uictl({"button", "请选择文件", "打开"}), 0);
  EXPECT_EQ(Uictl({"wait", "text", "KitDemo", "status", "C:\\docs\\a.pdf"}), 0);
  // uictl exits with 1 for a control it cannot find.
  EXPECT_EQ(Uictl({"click", "KitDemo", "no_such_control"}), 1);
}

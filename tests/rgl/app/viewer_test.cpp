// The viewer's logic without a window: events in, camera, frames, passes and saved files out.

#include "app/viewer.h"

#include "output/png_writer.h"
#include "parse/diagnostics.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace rgl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Type = WindowEvent::Type;

// Frames of 32x24 pixels, each a sphere of its own colour before a perspective camera.
std::vector<Scene> frames(std::initializer_list<const char*> colors) {
    std::string rib = "Format 32 24 1\nProjection \"perspective\" \"fov\" 40\nTranslate 0 0 5\n";
    for (const char* color : colors)
        rib +=
            std::string("WorldBegin\nLightSource \"distantlight\" 1\nSurface \"matte\"\nColor ") +
            color + "\nSphere 1 -1 1 360\nTranslate 1 0 0\nSphere 0.5 -0.5 0.5 360\nWorldEnd\n";
    std::ostringstream messages;
    StreamDiagnostics diagnostics(messages);
    SceneLoader loader(diagnostics);
    std::istringstream in(rib);
    loader.read(in, "frames.rib");
    std::vector<Scene> scenes = loader.finish();
    EXPECT_EQ(messages.str(), "");
    return scenes;
}

WindowEvent key(int code) { return {.type = Type::KeyDown, .key = code}; }
WindowEvent button(Type type, int x, int y, WindowEvent::Button b = WindowEvent::Button::Left) {
    return {.type = type, .x = x, .y = y, .button = b};
}

class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "viewer_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        feed_ = std::make_shared<FrameFeed>();
        for (Scene& s : frames({"1 0 0", "0 1 0", "0 0 1"})) feed_->push(std::move(s));
        feed_->close();
        viewer_ = std::make_unique<Viewer>(
            Viewer::Settings{.threads = 2, .name = "rgl: frames.rib", .saveDir = dir_}, feed_,
            [this] {
                std::lock_guard lock(mutex_);
                ++wakes_;
                woken_.notify_all();
            },
            messages_);
    }
    void TearDown() override {
        viewer_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Calls update() as the window's loop does, until done says so; every update is kept.
    bool pump(const std::function<bool(const Viewer::Update&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            Viewer::Update update = viewer_->update(std::chrono::steady_clock::now());
            updates_.push_back(update);
            if (done(update)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // As the window's loop: until woken, or until the clock has something to do.
            std::unique_lock lock(mutex_);
            woken_.wait_for(lock, viewer_->sleepFor(), [&] { return wakes_ > seen_; });
            seen_ = wakes_;
        }
    }
    // Until the fully sampled picture of the current view is shown.
    bool pumpUntilFull() {
        return pump([](const Viewer::Update& u) {
            return u.title && u.title->ends_with(" ms - 2x2 samples");
        });
    }

    fs::path dir_;
    std::shared_ptr<FrameFeed> feed_;
    std::ostringstream messages_;
    std::unique_ptr<Viewer> viewer_;
    std::vector<Viewer::Update> updates_;
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0, seen_ = 0;
};

// The window is shown once, at the frame's size, with the latest frame.
TEST_F(ViewerTest, ShowsTheLatestFrameAtItsSize) {
    ASSERT_TRUE(pumpUntilFull());
    EXPECT_EQ(viewer_->frameIndex(), 2u);
    int shows = 0;
    for (const Viewer::Update& u : updates_) {
        if (u.show) {
            ++shows;
            EXPECT_EQ(*u.show, std::make_pair(32, 24));
        }
    }
    EXPECT_EQ(shows, 1);
    ASSERT_TRUE(updates_.back().picture);
    EXPECT_EQ(updates_.back().picture->width, 32);
    EXPECT_TRUE(updates_.back().title->starts_with("rgl: frames.rib - frame 3/3 - "))
        << *updates_.back().title;
}

// s after a drag saves exactly what a render of the moved camera gives, under the first free
// name, once the fully sampled pass is done.
TEST_F(ViewerTest, SavesTheMovedViewFullySampled) {
    ASSERT_TRUE(pumpUntilFull());
    std::ofstream(dir_ / "rgl-0001.png") << "taken";
    viewer_->handle(button(Type::ButtonDown, 4, 4));
    viewer_->handle(button(Type::Motion, 30, 0));
    viewer_->handle(button(Type::ButtonUp, 24, 10));
    viewer_->handle(key('s'));
    ASSERT_TRUE(pump([&](const Viewer::Update&) { return fs::exists(dir_ / "rgl-0002.png"); }));
    EXPECT_EQ(messages_.str(), "rgl: saved rgl-0002.png\n");

    const std::shared_ptr<const Scene> scene = feed_->waitFor(2, 0ms);
    Navigation expected;
    expected.beginDrag(Navigation::Drag::Orbit, 4, 4, scene->camera,
                       orbitCentre(*scene, scene->camera.cameraFromWorld));
    expected.dragTo(24, 10);
    const CameraOptions moved = expected.view(scene->camera, 32, 24);
    EXPECT_EQ(viewer_->viewCamera().cameraFromWorld, moved.cameraFromWorld);
    Image saved;
    std::string error;
    ASSERT_TRUE(readPng((dir_ / "rgl-0002.png").string(), saved, error)) << error;
    EXPECT_EQ(saved.rgba, render(*scene, moved, {}).rgba);
}

// Frame keys: arrows step and wrap around, space plays and pauses, r goes back to the stream's
// camera of the frame shown.
TEST_F(ViewerTest, StepsPlaysAndResets) {
    ASSERT_TRUE(pumpUntilFull());
    struct Step {
        int key;
        std::size_t frame;
    };
    for (const Step& s : {Step{WindowEvent::kRight, 0}, Step{WindowEvent::kRight, 1},
                          Step{WindowEvent::kLeft, 0}, Step{WindowEvent::kLeft, 2}}) {
        viewer_->handle(key(s.key));
        EXPECT_EQ(viewer_->frameIndex(), s.frame) << s.key;
    }
    viewer_->handle(key(' '));
    EXPECT_TRUE(viewer_->playing());
    ASSERT_TRUE(pump([&](const Viewer::Update&) { return viewer_->frameIndex() == 1; }));
    viewer_->handle(key(' '));
    EXPECT_FALSE(viewer_->playing());

    viewer_->handle({.type = Type::Wheel, .wheel = 2});
    EXPECT_TRUE(viewer_->navigation().moved());
    viewer_->handle(key('r'));
    EXPECT_FALSE(viewer_->navigation().moved());
    EXPECT_EQ(viewer_->viewCamera().cameraFromWorld,
              feed_->waitFor(viewer_->frameIndex(), 0ms)->camera.cameraFromWorld);
}

// A resized window renders at its size; q (on release) and the close button quit.
TEST_F(ViewerTest, ResizesAndQuits) {
    ASSERT_TRUE(pumpUntilFull());
    viewer_->handle({.type = Type::Resized, .width = 48, .height = 20});
    EXPECT_EQ(viewer_->viewCamera().xResolution, 48);
    EXPECT_EQ(viewer_->viewCamera().yResolution, 20);
    ASSERT_TRUE(pump([](const Viewer::Update& u) { return u.picture && u.picture->width == 48; }));

    viewer_->handle(key('q'));
    EXPECT_FALSE(viewer_->quit()) << "q quits on its release";
    viewer_->handle({.type = Type::KeyUp, .key = 'q'});
    EXPECT_TRUE(viewer_->quit());
}

// A frame the renderer refuses is reported once, however often the view moves, and the viewer
// keeps running.
TEST(ViewerErrors, AFrameThatCannotBeDrawnIsReportedOnce) {
    Scene broken = frames({"1 0 0"}).front();
    broken.roots.push_back(std::uint32_t(broken.nodes.size()) + 7);  // no such node
    auto feed = std::make_shared<FrameFeed>();
    feed->push(std::move(broken));
    feed->close();
    std::ostringstream messages;
    std::atomic<int> wakes{0};
    Viewer viewer(
        {.threads = 1}, feed, [&] { ++wakes; }, messages);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    viewer.update(std::chrono::steady_clock::now());
    for (int x = 0; x < 5; ++x) {
        viewer.handle(button(x == 0 ? Type::ButtonDown : Type::Motion, x * 10, 0));
        const int before = wakes;
        while (wakes == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        viewer.update(std::chrono::steady_clock::now());
    }
    EXPECT_EQ(messages.str(), "rgl: cannot render the view: solid tree refers to missing node " +
                                  std::to_string(feed->waitFor(0, 0ms)->nodes.size() + 7) + "\n");
    EXPECT_FALSE(viewer.quit());
}

// Each request comes coarse first; a request for another frame made during a pass ends the
// older request there.
TEST(ProgressiveRendererTest, RefinesInPassesAndNewerRequestsWin) {
    std::vector<Scene> scenes = frames({"1 0 0", "0 1 0"});
    const auto first = std::make_shared<const Scene>(std::move(scenes[0]));
    const auto second = std::make_shared<const Scene>(std::move(scenes[1]));
    struct Seen {
        std::uint64_t request;
        Refinement level;
        int width;
    };
    std::vector<Seen> seen;
    std::mutex mutex;
    std::condition_variable done;
    std::unique_ptr<ProgressiveRenderer> renderer;
    renderer = std::make_unique<ProgressiveRenderer>(2, [&] {
        // On the render thread, before its next pass: the passes in the order they end.
        std::optional<RenderedPass> pass = renderer->take();
        std::lock_guard lock(mutex);
        seen.push_back({pass->request, pass->level, pass->image.width});
        if (seen.size() == 1) renderer->submit({second, second->camera});
        done.notify_all();
    });
    renderer->submit({first, first->camera});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, 20s, [&] { return seen.size() == 4; }));
    }
    renderer.reset();
    const std::vector<std::tuple<std::uint64_t, Refinement, int>> expected = {
        {1, Refinement::Blocks, 16},
        {2, Refinement::Blocks, 16},
        {2, Refinement::Pixels, 32},
        {2, Refinement::Full, 32}};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].request, std::get<0>(expected[i])) << i;
        EXPECT_EQ(seen[i].level, std::get<1>(expected[i])) << i;
        EXPECT_EQ(seen[i].width, std::get<2>(expected[i])) << i;
    }
}

// The block side of the moving passes: coarser as soon as a pass overruns the budget (25 ms),
// finer only when the finer pass would take well under it, never outside [2, 8].
TEST(MovingPaceTest, FollowsThePassTimes) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> passes;  // block side, milliseconds
        int block;
    };
    const Case cases[] = {
        {"nothing drawn yet", {}, 2},
        {"a quick pass keeps the finest side", {{2, 5}}, 2},
        {"an overrun takes the side that fits", {{2, 80}}, 4},  // 80 ms * 4 / 16 = 20 ms
        {"however slow, no coarser than 8", {{2, 5000}}, 8},
        {"within the budget the side stays", {{2, 80}, {4, 24}}, 4},
        // At 8, 10 ms: 6 would fit (17.8 ms) but not with room to spare; 7 does (13.1 ms).
        {"finer only with room to spare", {{2, 5000}, {8, 10}}, 7},
        {"back to the finest when all is quick", {{2, 5000}, {8, 0.5}}, 2},
        {"times that are no times change nothing", {{2, 80}, {4, -1}, {4, std::nan("")}}, 4},
    };
    for (const Case& c : cases) {
        MovingPace pace;
        for (const auto& [block, ms] : c.passes) pace.passed(block, ms);
        EXPECT_EQ(pace.block(), c.block) << c.what;
    }
}

// A pass at a coarser side draws a picture that much smaller, and says so.
TEST(MovingPaceTest, BlocksPassesTakeTheirSide) {
    const Scene scene = frames({"1 0 0"}).front();
    RenderSettings settings;
    settings.threads = 1;
    const Image image = renderPass(scene, scene.camera, Refinement::Blocks, settings, 4);
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 6);
    EXPECT_EQ(describe(Refinement::Blocks, scene.camera, 4), "1 sample per 4x4 pixels");
}

TEST(NextSaveName, TakesTheFirstFreeNumber) {
    std::string pattern = (fs::temp_directory_path() / "save_name.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    EXPECT_EQ(nextSaveName(dir), dir / "rgl-0001.png");
    std::ofstream(dir / "rgl-0001.png");
    std::ofstream(dir / "rgl-0003.png");
    EXPECT_EQ(nextSaveName(dir), dir / "rgl-0002.png");
    std::ofstream(dir / "rgl-0002.png");
    EXPECT_EQ(nextSaveName(dir), dir / "rgl-0004.png");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace rgl

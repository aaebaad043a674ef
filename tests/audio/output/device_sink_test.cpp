// The device sink against SDL's "dummy" driver, which consumes audio at the
// pace of real time without a sound card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "audio/output/device_sink.hpp"
#include "tests/support/expect_throw_msg.hpp"

namespace audio::output {
namespace {

using Clock = std::chrono::steady_clock;

// Sets the driver variable for the whole process while it lives, then restores it. Declare it
// before any sink that should open under that driver.
class DriverOverride {
public:
    explicit DriverOverride(const char* driver) {
        // Copied into a string at once, because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("SDL_AUDIODRIVER")) old_ = old;
        ::setenv("SDL_AUDIODRIVER", driver, 1);
    }
    ~DriverOverride() {
        if (old_) {
            ::setenv("SDL_AUDIODRIVER", old_->c_str(), 1);
        } else {
            ::unsetenv("SDL_AUDIODRIVER");
        }
    }

private:
    // Empty when the variable was not set at all, in which case the destructor removes it rather
    // than setting it to an empty string.
    std::optional<std::string> old_;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(DeviceSink, NoDeviceIsAOneLineError) {
    DriverOverride driver("no-such-driver");
    try {
        DeviceSink sink(48000);
        FAIL() << "opened a device through a driver that does not exist";
    } catch (const DeviceError& e) {
        const std::string what = e.what();
        EXPECT_FALSE(what.empty());
        EXPECT_EQ(what.find('\n'), std::string::npos);
    }
}

class DummyDevice : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            // The short queue makes Write block soon, which both tests of this fixture rely on.
            sink_.emplace(48000, DeviceOptions{.queueSeconds = 0.1});
        } catch (const DeviceError& e) {
            // A skip in SetUp keeps the test body from running, so the bodies may use sink_
            // without checking it.
            GTEST_SKIP() << "no dummy audio driver: " << e.what();
        }
    }
    // Declared before sink_, so the sink is destroyed first, while the override still holds.
    DriverOverride driver_{"dummy"};
    std::optional<DeviceSink> sink_;
};

TEST_F(DummyDevice, PacesTheProducerAndReportsThePosition) {
    const std::vector<float> half(24000, 0.0f);  // half a second
    const auto start = Clock::now();
    // Half a second less the 0.1 s queue leaves about 0.4 s of blocking; the bound of 0.3 s allows
    // for coarse pacing.
    sink_->Write(half);
    // At most the queue's 0.1 s may be ahead of the device.
    EXPECT_GT(SecondsSince(start), 0.3);
    const std::uint64_t played = sink_->playedSamples();
    EXPECT_GT(played, 0u);
    EXPECT_LE(played, half.size());
    sink_->Finish();
    // Finish has to wait for the queued rest, so the position is then exactly 24000.
    EXPECT_EQ(sink_->playedSamples(), half.size());
}

TEST_F(DummyDevice, StopsABlockedWriterAtOnce) {
    const std::vector<float> tenSeconds(480000, 0.0f);
    auto writer = std::async(std::launch::async, [&] { sink_->Write(tenSeconds); });
    // Long enough for the writer to fill the 0.1 s queue and block, so the stop meets a waiting
    // Write.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stop = Clock::now();
    sink_->RequestStop();
    // The bounded wait comes before get(), which would otherwise block for as long as the writer
    // does.
    ASSERT_EQ(writer.wait_for(std::chrono::milliseconds(500)), std::future_status::ready);
    EXPECT_THROW(writer.get(), PlaybackStopped);
    EXPECT_LT(SecondsSince(stop), 0.1);
    sink_->Abort();
    // What was heard before the stop, and no more.
    EXPECT_GT(sink_->playedSamples(), 0u);
    // About 0.2 s had passed at the stop; one second is a generous limit against the ten handed
    // over.
    EXPECT_LT(sink_->playedSamples(), 48000u);
}

// What waits in the queue is dropped but for a short fade, read back from
// what SDL's disk driver was given: the sound before, the fade down to
// silence, then what was written after, each sample once.
TEST(DeviceQueue, DropsWhatWaitsButAShortFade) {
    // This process's own file: the tests of two builds may run at once.
    const std::string played = testing::TempDir() + "/dropped." + std::to_string(::getpid()) + ".f32";
    ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    std::optional<DeviceSink> sink;
    {
        DriverOverride driver("disk");
        try {
            sink.emplace(48000, DeviceOptions{.queueSeconds = 0.1});
        } catch (const DeviceError& e) {
            GTEST_SKIP() << "no disk audio driver: " << e.what();
        }
    }
    const std::size_t fade = 240;
    sink->Write(std::vector<float>(4800, 0.5f));  // the queue's whole 0.1 s
    const std::uint64_t dropped = sink->DropQueued(fade);
    sink->Write(std::vector<float>(4800, -0.5f));
    sink->Finish();
    sink.reset();
    ::unsetenv("SDL_DISKAUDIOFILE");
    std::ifstream in(played, std::ios::binary);
    std::vector<float> x;
    for (float f; in.read(reinterpret_cast<char*>(&f), sizeof f);) x.push_back(f);
    std::size_t at = 0, before = 0;
    while (at < x.size() && x[at] == 0.0f) ++at;
    for (; at < x.size() && x[at] == 0.5f; ++at) ++before;
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(before + fade + dropped, 4800u) << "each sample before the drop heard once, or dropped";
    ASSERT_GE(x.size(), at + fade + 4800);
    for (std::size_t i = 0; i < fade; ++i) {
        EXPECT_LT(x[at + i], i == 0 ? 0.5f : x[at + i - 1]) << "the fade, at " << i;
        EXPECT_GE(x[at + i], 0.0f);
    }
    EXPECT_EQ(x[at + fade - 1], 0.0f);
    // On a busy machine the device may play silence before the next write
    // reaches it (an underrun); then comes all of it.
    std::size_t after = at + fade;
    while (after < x.size() && x[after] == 0.0f) ++after;
    ASSERT_GE(x.size(), after + 4800);
    for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(x[after + i], -0.5f) << "what came after, at " << i;
    std::remove(played.c_str());
}

// The dummy driver offers one device, under SDL's name for a default.
constexpr const char* DummyName = "System audio output device";

TEST(DeviceChoice, ListsTheDriversDevicesWithoutOpeningOne) {
    DriverOverride driver("dummy");
    const PlaybackDeviceList list = PlaybackDevices();
    EXPECT_EQ(list.driver, "dummy");
    EXPECT_TRUE(list.listed);
    EXPECT_EQ(list.names, std::vector<std::string>{DummyName});
}

TEST(DeviceChoice, OpensADeviceByTheNameListed) {
    DriverOverride driver("dummy");
    DeviceSink sink(48000, DeviceOptions{.streamName = "solo", .device = DummyName});
    sink.Write(std::vector<float>(4800, 0.0f));
    sink.Finish();
    EXPECT_EQ(sink.playedSamples(), 4800u);
}

TEST(DeviceChoice, AnUnlistedNameIsOneLineNamingTheDevicesThereAre) {
    DriverOverride driver("dummy");
    EXPECT_THROW_MSG(DeviceSink(48000, DeviceOptions{.device = "Speakers"}), UnknownDeviceError,
                     "no playback device named 'Speakers': the devices are 'System audio output device'");
    // Nothing was left started: a device opens afterwards as before.
    DeviceSink sink(48000);
    sink.Abort();
}

TEST(DeviceChoice, NoDriverIsADeviceErrorForTheListToo) {
    DriverOverride driver("no-such-driver");
    EXPECT_THROW(PlaybackDevices(), DeviceError);
}

}  // namespace
}  // namespace audio::output

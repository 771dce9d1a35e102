// The render thread's JSON and the present thread's member in it, printed into buffers of every
// size: a short buffer holds a terminated prefix of the whole text and the call still reports
// at least its size, so the caller can tell it was cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_gl/gl_thread.h"

namespace {

TEST(GlThreadJson, ShortBuffersHoldATerminatedPrefixOfTheWhole) {
    std::vector<char> whole(8192, 'x');
    const int n = gl_renderer_render_thread_json(whole.data(), (int)whole.size());
    ASSERT_GT(n, 0);
    ASSERT_LT(n, (int)whole.size());
    const std::string full(whole.data());
    EXPECT_EQ((int)full.size(), n);
    EXPECT_NE(full.find("],\"present_thread\":{\"active\":0,\"slots\":"), std::string::npos)
        << full;
    EXPECT_EQ(full.back(), '}');

    std::vector<char> member(512, 'x');
    const int m = gl_renderer_present_thread_json(member.data(), (int)member.size());
    EXPECT_EQ(std::string(member.data()), full.substr(full.size() - (size_t)m)) << "the member closes the text";

    // Both the first piece and the present thread's member are cut.
    for (int size : {1, 10, 100, n - 20, n}) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::vector<char> buf((size_t)size + 8, 'x');
        const int got = gl_renderer_render_thread_json(buf.data(), size);
        EXPECT_GE(got, size);
        const std::string text(buf.data());
        ASSERT_LT((int)text.size(), size);
        EXPECT_EQ(full.compare(0, text.size(), text), 0) << text;
        EXPECT_EQ(buf[(size_t)size], 'x') << "nothing past the buffer";
    }
}

}  // namespace

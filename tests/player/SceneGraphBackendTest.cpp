// Which OpenGL renderers draw on the processor: on those the player's scenes
// take Qt Quick's own software renderer.
#include "player/SceneGraphBackend.h"

#include <gtest/gtest.h>

namespace {

struct Renderer
{
    const char *name;
    bool software;
};

TEST(SceneGraphBackend, RenderersThatDrawOnTheProcessor)
{
    const Renderer renderers[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"SwiftShader Device (Subzero) (0x0000C0DE)", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        // Hardware drivers whose names carry the compiler's name too.
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"SVGA3D; build: RELEASE;  LLVM;", false},
        {"", false},
    };
    for (const Renderer &r : renderers)
        EXPECT_EQ(scenegraph::isSoftwareOpenGl(r.name), r.software) << r.name;
}

} // namespace

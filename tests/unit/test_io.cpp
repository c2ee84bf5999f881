// The file toolkit: tree removal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/lib/io.h"

namespace fs = std::filesystem;

namespace {

// scratch - a directory of this test's own, gone at the end
struct scratch {
    fs::path dir;
    scratch()
    {
        char tmpl[] = "/tmp/fendra-io-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~scratch() { fs::remove_all(dir); }
};

TEST(DirRemoveTree, RemovesTheTreeButNotWhatALinkPointsTo)
{
    scratch s;
    fs::create_directories(s.dir / "tree/a/b");
    std::ofstream(s.dir / "tree/a/b/f") << "x";
    std::ofstream(s.dir / "tree/g") << "y";
    fs::create_directory(s.dir / "outside");
    std::ofstream(s.dir / "outside/keep") << "z";
    fs::create_directory_symlink(s.dir / "outside", s.dir / "tree/link");
    EXPECT_EQ(dir_remove_tree((s.dir / "tree").string()), 1);
    EXPECT_FALSE(fs::exists(s.dir / "tree"));
    EXPECT_TRUE(fs::exists(s.dir / "outside/keep"));
    EXPECT_EQ(dir_remove_tree((s.dir / "none").string()), 0);
}

}  // namespace

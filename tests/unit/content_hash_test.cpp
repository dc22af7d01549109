// The content hash is SHA-256: the standard's own examples, the same hash whatever the
// pieces the data comes in, and the hash of a file as sha256sum gives it.
#include "platform/runtime/content_hash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_folder.h"

namespace {

struct Known {
    std::string data;
    const char* hex;
};

TEST(ContentHash, GivesTheStandardsHashesInAnyPieces) {
    const Known known[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // padding spills into a block of its own
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Known& k : known) {
        SCOPED_TRACE(k.data.substr(0, 20));
        EXPECT_EQ(platform::HashOf(k.data), k.hex);
        for (std::size_t piece : {1u, 7u, 63u, 64u, 65u, 4096u}) {
            platform::ContentHash hash;
            for (std::size_t at = 0; at < k.data.size(); at += piece)
                hash.Add(std::string_view(k.data).substr(at, piece));
            EXPECT_EQ(hash.Hex(), k.hex) << "pieces of " << piece;
        }
    }
}

TEST(ContentHash, OfAFileIsTheHashOfItsBytesAndEmptyWhenThereIsNoPlainFile) {
    namespace fs = std::filesystem;
    const fs::path folder = FreshTestFolder("hash");
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 256);
    std::ofstream(folder / "DATA.BIN", std::ios::binary) << bytes;
    fs::create_symlink(folder / "DATA.BIN", folder / "LINK.BIN");
    EXPECT_EQ(platform::HashOfFile((folder / "DATA.BIN").string()), platform::HashOf(bytes));
    EXPECT_EQ(platform::HashOfFile((folder / "LINK.BIN").string()), "");  // a link is not followed
    EXPECT_EQ(platform::HashOfFile(folder.string()), "");
    EXPECT_EQ(platform::HashOfFile((folder / "MISSING").string()), "");
    RemoveTestFolder(folder);
}

}  // namespace

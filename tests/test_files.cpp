/*
 * Checks the file helpers on real folders, each test working in its own scratch folder. It covers
 * listFolder's pattern matching and its split of files from folders, AppendFile creating and then
 * appending, createEmptyFile truncating, and createFolders building nested paths. It also checks
 * how each helper fails, on a missing folder, a missing parent, a file in the way or an empty
 * path.
 */
#include "platform/files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;

TEST(FolderListing, MatchesWithoutRegardToCaseAndTellsFoldersApart) {
    std::string dir = scratchFolder("listing");
    // "d.txt" and "e.msg.txt" must not match "*.msg", because the pattern has to match the whole
    // name up to its end.
    for (const char* name : {"a.msg", "B.MSG", "c.Msg", "d.txt", "e.msg.txt"}) platform::createEmptyFile(joinPath(dir, name));
    platform::createFolder(joinPath(dir, "f.msg"));

    std::vector<std::string> files, folders;
    // The listing may report "." and "..", so they are skipped and only the names made above are
    // counted.
    for (const platform::FolderEntry& e : platform::listFolder(dir, "*.msg")) {
        if (e.name == "." || e.name == "..") continue;
        (e.isDirectory ? folders : files).push_back(e.name);
    }
    // The listing's order is not relied on. A byte-wise sort puts "B.MSG" first, since uppercase
    // letters sort before lowercase ones.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"B.MSG", "a.msg", "c.Msg"}));
    EXPECT_EQ(folders, std::vector<std::string>{"f.msg"});
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(platform::listFolder(joinPath(dir, "missing"), "*.msg").empty());
}

TEST(FolderListing, AppendFileCreatesThenAppends) {
    std::string path = joinPath(scratchFolder("append"), "day.log");
    {
        // Each block closes the file when it ends, so the second open really reopens it and
        // readFile sees both writes.
        platform::AppendFile file(path);
        ASSERT_TRUE(file.isOpen());
        EXPECT_TRUE(file.write("one\r\n", 5));
    }
    {
        platform::AppendFile file(path);
        EXPECT_TRUE(file.write("two\r\n", 5));
    }
    EXPECT_EQ(readFile(path), "one\r\ntwo\r\n");
    // The folder "no" is never created, so the open fails and a write on the closed file returns
    // false.
    platform::AppendFile missing(joinPath(joinPath(scratchFolder("append-missing"), "no"), "x.log"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.write("x", 1));
}

TEST(FolderListing, CreateEmptyFileEmptiesAnExistingOne) {
    std::string path = joinPath(scratchFolder("empty"), "x.msg");
    writeFile(path, "content");
    ASSERT_TRUE(platform::createEmptyFile(path));
    EXPECT_EQ(readFile(path), "");
}

TEST(FolderListing, CreateFoldersMakesEveryMissingLevel) {
    std::string dir = scratchFolder("folders");
    std::string deep = joinPath(joinPath(joinPath(dir, "a"), "b"), "c");
    EXPECT_TRUE(platform::createFolders(deep));
    // A fresh folder holds nothing, apart from "." and ".." where the platform lists them.
    EXPECT_TRUE(platform::listFolder(deep, "*").size() <= 2u) << "an empty folder";
    EXPECT_TRUE(platform::createFolders(deep)) << "there already";
    EXPECT_TRUE(platform::createFolders(deep + platform::kPathSeparator)) << "a trailing separator";
    writeFile(joinPath(dir, "file"), "x");
    // A regular file standing at the path, or in place of a parent folder, makes the call fail.
    EXPECT_FALSE(platform::createFolders(joinPath(dir, "file")));
    EXPECT_FALSE(platform::createFolders(joinPath(joinPath(dir, "file"), "below")));
    EXPECT_FALSE(platform::createFolders(""));
}

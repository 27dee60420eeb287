#pragma once
// A test's own temporary directory tree under the system's temporary
// directory, removed with everything in it when the tree object goes.

#include <string>
#include <string_view>

class TempTree {
  public:
    // A fresh directory named prefix and six random characters; throws
    // std::runtime_error when none can be made.
    explicit TempTree(std::string_view prefix = "dw_test_");
    // Gives locked directories back to their owner and removes the tree,
    // links as links. A file system still mounted inside is left alone and
    // fails the test: unmount before the tree goes.
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    // The host path of a path below the root; "" is the root itself.
    std::string path(std::string_view relative) const;
    // Writes the bytes as a file, making its parent directories; a failure
    // fails the test.
    void file(std::string_view relative, std::string_view content = "data") const;
    // Makes the directory and its parents; returns its host path.
    std::string directory(std::string_view relative) const;
    // The file's bytes, empty when it cannot be read.
    std::string content(std::string_view relative) const;
    // Anything at the path counts, a link too, dangling or not.
    bool exists(std::string_view relative) const;

  private:
    std::string root_;
};

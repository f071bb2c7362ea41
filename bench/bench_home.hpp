// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

// HOME points at `path` while the object lives.
class ScopedHome {
public:
    explicit ScopedHome(const std::filesystem::path& path) {
        if (const char* old = std::getenv("HOME")) old_home_ = old;
        setenv("HOME", path.c_str(), 1);
    }
    ~ScopedHome() {
        if (old_home_)
            setenv("HOME", old_home_->c_str(), 1);
        else
            unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::optional<std::string> old_home_;
};

// HOME points at a fresh directory while the object lives, so the benchmarks never touch the
// real vault. The test suite has its own helper; the benchmarks build without the tests.
class BenchHome {
public:
    // `base` is where the directory is made: the system's temporary directory, or a memory file
    // system such as /dev/shm where a benchmark must not count the disk.
    explicit BenchHome(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / "kalvor-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        home_.emplace(path_);
    }
    ~BenchHome() {
        home_.reset();
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<ScopedHome> home_;
};

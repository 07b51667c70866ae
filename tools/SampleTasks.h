#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kordemon {

// One task of the sample collection that `kvexdb init --sample` writes.
struct SampleTask {
    std::string_view text; // UTF-8, lines split by CR LF
    int level;
    int subjectCode;
    bool withPicture; // stored with sampleTrianglePicture() as its Dec value
};

std::span<const SampleTask> sampleTasks();

// A monochrome BMP file of the isosceles triangle ABC with base AC, labelled.
std::string sampleTrianglePicture();

} // namespace kordemon

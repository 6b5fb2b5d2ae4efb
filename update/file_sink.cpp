/*
 * Passes a download's bytes and its final commit on to the atomic writer.
 */
#include "update/file_sink.h"

#include <utility>

FileSink::FileSink(std::filesystem::path target) : writer_(std::move(target)) {}

void FileSink::Write(const char* data, std::size_t size) { writer_.Write(data, size); }

void FileSink::Commit() { writer_.Commit(); }

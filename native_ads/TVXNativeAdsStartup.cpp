// Where the native ads module installs the seams it fills, at load.
namespace {}  // namespace

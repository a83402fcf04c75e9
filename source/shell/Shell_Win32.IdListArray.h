#pragma once
// The parts of a "Shell IDList Array" (CIDA) block: the parent folder's list and its children's lists,
// read only within the block's size.

#include <objidl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace navora {

// The parent's list and the children's lists (relative to it) of a block, copied out as they stand; false
// when the block is malformed (a count or offset beyond it, a list that runs past its end).
bool ReadIdListArrayParts(const void* pBlock, std::size_t pSize, std::vector<std::uint8_t>& pParent,
                          std::vector<std::vector<std::uint8_t>>& pChildren);
// The same parts of a data object's "Shell IDList Array"; false when it has none or it is malformed.
bool GetIdListArrayFromDataObject(IDataObject* pDataObject, std::vector<std::uint8_t>& pParent,
                                  std::vector<std::vector<std::uint8_t>>& pChildren);

} // namespace navora

// Windows launcher stubs (PE images, tvnstub.exe). Their resources are compiled in: the
// reserved blocks "VER" and "Z1" (RT_RCDATA) receive the copy header, and the header,
// the pieces and the package follow the image in the file (its overlay).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvnpack {

// Where an RCDATA resource's bytes lie in a PE file.
struct pe_block {
    uint32_t position = 0;
    uint32_t size = 0;
};

// True when bytes begin as a PE image: "MZ", and "PE\0\0" where the DOS header points.
bool pe_image(const std::vector<uint8_t>& bytes);

// The end of the image's last section in the file: where an overlay begins. 0 when the
// section table does not hold together.
uint32_t pe_image_end(const std::vector<uint8_t>& bytes);

// The RT_RCDATA resource of that name (compared without regard to ASCII case), its first
// language; false when the image has no such resource or its resource tree does not
// hold together.
bool pe_find_rcdata(const std::vector<uint8_t>& bytes, const std::string& name, pe_block& block);

// Clears the image's Security directory entry (where the signatures of a signed image
// lie, after its sections). True when there was one to clear.
bool pe_clear_security(std::vector<uint8_t>& bytes);

// True for a PE32+ image (64-bit), false for PE32 or no image.
bool pe_is_pe32_plus(const std::vector<uint8_t>& bytes);

// The first resource of that numbered type (its first name, its first language); false
// when the image has none or its resource tree does not hold together.
bool pe_find_type(const std::vector<uint8_t>& bytes, uint16_t type, pe_block& block);

// The "Comments" text of the U.S. English table ("040904E4") of a 32-bit version
// resource at block, its characters beyond ASCII as "?"; false when it has none or the
// resource does not hold together.
bool pe_version_comments(const std::vector<uint8_t>& bytes, const pe_block& block, std::string& comments);

// Writes header into the reserved blocks "Z1" and "VER" of the PE launcher in bytes,
// zeros after it. False, with the reason in error, when a block is missing or too small.
bool pe_write_copy_header(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& header, std::string& error);

}  // namespace tvnpack

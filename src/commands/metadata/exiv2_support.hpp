#pragma once
// Shared set-up for the units that read metadata and previews with Exiv2. Exiv2 logs to the
// standard error stream by default, leaves BMFF containers (HEIF, CR3) switched off, and reports
// damage it works around (skipped entries, truncated values, directory loops) only in that log;
// this unit silences the log and turns those reports into a flag the reading code can act on.

#include <exiv2/exif.hpp>
#include <exiv2/image.hpp>
#include <mutex>
#include <optional>

namespace zarvo {

class SourceFile;

// Prepares Exiv2 for use; call before every use. Cheap after the first call; safe from any thread.
void prepare_exiv2();

// Exiv2's XMP support is not safe on two threads at once: parsing a packet that names a namespace
// it has not met yet registers that namespace in tables other parses and writes read unlocked, and
// both then fail or read freed text. Exiv2 parses the XMP packet of every file whose metadata it
// reads, so every read holds this lock, and so does anything else that parses or writes XMP
// through Exiv2.
std::unique_lock<std::recursive_mutex> lock_exiv2_xmp();

// Reads the image's metadata, under that lock. Exiv2 throws for what it cannot read. The program
// reads only EXIF through Exiv2: the image's XMP is dropped, and so is every namespace its packet
// made Exiv2 register, so a photo binding a known prefix elsewhere (`crs` to a foreign address,
// say) changes nothing for the next read or write.
void read_metadata(Exiv2::Image& image);

// While alive, records on the current thread whether Exiv2 reported a structural error in the
// primary image's directories (IFD0, the Exif, GPS and interoperability directories, IFD1).
// Damage inside maker notes, sub-images, XMP or IPTC is not counted.
class Exiv2DamageWatch {
 public:
  Exiv2DamageWatch();
  ~Exiv2DamageWatch();
  Exiv2DamageWatch(const Exiv2DamageWatch&) = delete;
  Exiv2DamageWatch& operator=(const Exiv2DamageWatch&) = delete;

  bool damaged() const { return damaged_; }

 private:
  friend void record_exiv2_report(int level, const char* message);
  bool damaged_ = false;
  Exiv2DamageWatch* outer_;
};

// The EXIF fields of the source's primary image, read through its descriptor, or nothing when the
// file is not a container the program reads EXIF from (TIFF with the magic 42, which covers the
// TIFF-structured raw files, JPEG, PNG, HEIF, WebP, and the raw containers of Canon, Fujifilm and
// Minolta that wrap one of these), holds no EXIF block, or has damaged primary directories.
std::optional<Exiv2::ExifData> read_primary_exif(const SourceFile& file);

}  // namespace zarvo

// Image files the photo tests and benchmark write: a HEIC through libheif's
// HEVC encoder, with an EXIF block that exiv2 encodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <libheif/heif.h>
#include <exiv2/exiv2.hpp>

namespace tarnix::photos::testing {

// Whether this libheif can write HEIC at all.
inline bool canWriteHeic() {
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

// A grey width × height HEIC with the EXIF fields given (ASCII texts).
inline bool writeHeic(const std::string& path, int width, int height,
                      std::initializer_list<std::pair<const char*, const char*>> exifFields) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    heif_image* rawImage = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &rawImage)
            .code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) plane[y * stride + x] = uint8_t((x + y) & 0xFF);
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)
            .code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder,
                                                                           heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 30);
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &rawHandle)
            .code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, heif_image_handle_release);
    if (exifFields.size() > 0) {
        Exiv2::ExifData exif;
        for (const auto& [key, value] : exifFields) exif[key] = std::string(value);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        if (heif_context_add_exif_metadata(context.get(), handle.get(), blob.data(),
                                           static_cast<int>(blob.size()))
                .code != heif_error_Ok)
            return false;
    }
    return heif_context_write_to_file(context.get(), path.c_str()).code == heif_error_Ok;
}

}  // namespace tarnix::photos::testing

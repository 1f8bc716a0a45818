// Makes the reference codec available to the Video Compression Manager of
// this process under each FourCC it serves.
#pragma once

void InstallReferenceCodec(void);

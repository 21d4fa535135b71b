// Linked only into the benchmark's variant of the launcher that shows what
// the page alignment of the image is for. With the linker's default file
// alignment the archive's section starts wherever the sections before it end,
// on a page boundary or not by chance; 512 bytes of data in a section of
// their own move it, and every section after this one, 512 bytes further.
__attribute__((section(".bpad"), used)) unsigned char alignment_pad[512] = {1};

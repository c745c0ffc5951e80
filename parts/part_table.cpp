// The part table: each part's name with its init, frame and free functions. The inits
// take their own arguments from PartArgs; every frame but the intro's ignores the phase.
#include "parts/parts.h"

namespace {

// Gives parts with differing init and frame signatures one common shape, so a caller can run any
// of them through its table row. An init adapter picks the fields its part wants from PartArgs and
// hands back the result unchanged, so 0 still means failure. Pointers are passed on unchecked, and
// nothing is stored here.
int galaxy_entry_init(const PartArgs& a) {
    return galaxy_init(a.sync, a.frame, a.shade);
}
int intro_entry_init(const PartArgs& a) {
    return intro_init(a.sync, a.driver, a.context, a.shade);
}
// seqzoomer_init returns 0 unless the frame is exactly 320 x 240.
int seqzoomer_entry_init(const PartArgs& a) {
    return seqzoomer_init(a.sync, a.frame);
}
int icube_entry_init(const PartArgs& a) {
    return icube_init(a.sync, a.frame, a.context);
}
int blurp_entry_init(const PartArgs& a) {
    return blurp_init(a.sync, a.frame, a.shade);
}
// Frame comes before sync here; the pointer types differ, so swapping them would not compile.
int mirrors_entry_init(const PartArgs& a) {
    return mirrors_init(a.frame, a.sync, a.shade);
}
int tunnel_entry_init(const PartArgs& a) {
    return tunnel_init(a.sync, a.frame);
}
int magnet_entry_init(const PartArgs& a) {
    return magnet_init(a.sync, a.frame, a.shade, a.context);
}
// quben_init ignores the context and creates its own on a private pixmap; it is passed only to fit
// the signature.
int quben_entry_init(const PartArgs& a) {
    return quben_init(a.sync, a.frame, a.context);
}
int net_entry_init(const PartArgs& a) {
    return net_init(a.sync, a.frame, a.shade, a.context);
}
int hypervoxel_entry_init(const PartArgs& a) {
    return hypervoxel_init(a.sync, a.frame, a.context);
}
int diffuse_entry_init(const PartArgs& a) {
    return diffuse_init(a.sync, a.driver, a.frame, a.shade);
}
int lobj_entry_init(const PartArgs& a) {
    return lobj_init(a.sync, a.frame, a.context);
}
int endpart_entry_init(const PartArgs& a) {
    return endpart_init(a.sync, a.frame);
}
int hidden_entry_init(const PartArgs& a) {
    return hidden_init(a.sync, a.frame);
}
int ulvo_entry_init(const PartArgs& a) {
    return ulvo_init(a.sync, a.frame, a.context);
}

// A frame function that takes no phase, called with one.
template <int (*Frame)()>
int without_phase(int) {
    // Frame is a template argument, so each instantiation is a plain function whose address fits
    // PartEntry::frame.
    return Frame();
}

}  // namespace

// Rows must follow PartId, which the compiler does not check: PART_SEQZOOMER is 2, so its row is
// third. A row too few still compiles and leaves the last entry null. A null release does not mean
// a part owns nothing: quben and seqzoomer free their old pictures when initialised again.
const PartTable kPartTable = {{
    {"galaxy", galaxy_entry_init, without_phase<galaxy_frame>, galaxy_free},
    {"intro", intro_entry_init, intro_frame, intro_free},
    {"seqzoomer", seqzoomer_entry_init, without_phase<seqzoomer_frame>, nullptr},
    {"icube", icube_entry_init, without_phase<icube_frame>, nullptr},
    {"blurp", blurp_entry_init, without_phase<blurp_frame>, nullptr},
    {"mirrors", mirrors_entry_init, without_phase<mirrors_frame>, nullptr},
    {"tunnel", tunnel_entry_init, without_phase<tunnel_frame>, tunnel_free},
    {"magnet", magnet_entry_init, without_phase<magnet_frame>, nullptr},
    {"quben", quben_entry_init, without_phase<quben_frame>, nullptr},
    {"net", net_entry_init, without_phase<net_frame>, nullptr},
    {"hypervoxel", hypervoxel_entry_init, without_phase<hypervoxel_frame>, nullptr},
    {"diffuse", diffuse_entry_init, without_phase<diffuse_frame>, nullptr},
    {"lobj", lobj_entry_init, without_phase<lobj_frame>, nullptr},
    {"endpart", endpart_entry_init, without_phase<endpart_frame>, nullptr},
    {"hidden", hidden_entry_init, without_phase<hidden_frame>, nullptr},
    {"ulvo", ulvo_entry_init, without_phase<ulvo_frame>, nullptr},
}};

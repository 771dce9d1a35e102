// [widescreen] settings into the widescreen layer (widescreen_session.h).
#include "enhance/widescreen_session.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "config/config_loader.h"
#include "cop/gte.h"
#include "enhance/code_patch_sites.h"
#include "enhance/widescreen_aspect_cone.h"
#include "enhance/widescreen_auto_ui.h"
#include "enhance/widescreen_backdrop_edges.h"
#include "enhance/widescreen_bg2d.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_nclip.h"
#include "enhance/widescreen_split.h"
#include "enhance/widescreen_tables.h"

namespace {
// Hands one session's settings to the widescreen layer in a single straight pass of setter calls.
// Plain lists go over as a pointer and a count, lists of records are first split by column into
// one array per field, and nested or differently typed records are flattened into local arrays.
// Nothing is kept here between calls: the arrays built on the way are gone when the pass ends. The
// pass also empties the backface tables, so it has to run before plug-ins fill them.
int list(WsSiteList which, const std::vector<uint32_t>& v) {
    return ws_site_list_set(which, v.data(), static_cast<int>(v.size()));
}

// Parallel columns of a record list.
template <typename Site, typename Field>
std::vector<Field> column(const std::vector<Site>& sites, Field Site::*field) {
    // Walks the records in list order, so columns taken from the same list have equal length and
    // index i in each of them describes record i. The element type is the field's own, which is
    // why some callers convert the result afterwards.
    std::vector<Field> out;
    out.reserve(sites.size());
    for (const Site& s : sites) out.push_back(s.*field);
    return out;
}
}  // namespace

// Each setter is called even when its list is empty. It then sees a count of 0, and the pointer
// beside it may be null, because data() of an empty vector need not point anywhere.
void enhance_widescreen_apply(const AmbertideV4::GameConfig& gc) {
    using namespace AmbertideV4;
    gpu_ws_set_native_wide(gc.native_wide ? 1 : 0);
    // The anchor and HUD squash reach the mode with the first refresh's configure.
    gpu_ws_configure(4, 3, gc.sprite_anchor_addr, gc.hud_sprt_squash ? 1 : 0, 0);
    gpu_ws_set_full_2d(gc.full_2d);
    gpu_ws_set_clear_reveal(gc.clear_reveal);
    gpu_ws_set_gte_game_mode(gc.gte_game_mode);
    gpu_ws_set_precise_nclip(gc.precise_nclip);
    // The gate is one guest address plus the list of values to compare with; the count must come
    // from the same vector as the pointer. The local viewport gate below has the same form.
    gpu_ws_set_gameplay_state_gate(gc.gameplay_state_addr, gc.gameplay_state_values.data(),
                                   static_cast<int>(gc.gameplay_state_values.size()));
    gpu_ws_set_cull_guard_pixels(gc.guard_pixels);
    gpu_ws_set_activation_guard_pixels(gc.activation_guard_pixels);
    gpu_ws_set_nw_backdrop(gc.nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(gc.nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(gc.nw_phase_backdrop);
    gpu_ws_set_nw_hud_corners(gc.nw_hud_corners);
    gpu_ws_set_nw_textured_edges(gc.nw_textured_edges, gc.nw_textured_edge_scale);
    gpu_ws_set_nw_left_hud_packet_range(gc.nw_left_hud_packet_lo, gc.nw_left_hud_packet_hi);
    // Only the exact text native_wide switches this on. A different spelling or case counts as off
    // and is not reported here.
    gpu_ws_set_local_viewport_native_wide(gc.local_viewport_renderer == "native_wide");
    gpu_ws_set_local_viewport_state_gate(gc.local_viewport_state_addr, gc.local_viewport_state_values.data(),
                                         static_cast<int>(gc.local_viewport_state_values.size()));
    gpu_ws_set_local_viewport_width_sites(gc.local_viewport_width_sites.data(),
                                          static_cast<int>(gc.local_viewport_width_sites.size()));
    gpu_ws_bg2d_configure(gc.layer_base, gc.ring_base, gc.map_size_addr, gc.layer_stride_addr, gc.ring_cols,
                          gc.layer_count, gc.layer_struct_stride, gc.packet_cap);

    list(WS_LIST_SCREEN_X, gc.cull_screen_x);
    // Three independent lists share this call, each with its own count, so they may differ in
    // length, unlike the record columns further down.
    gpu_ws_set_explicit_cull_sites(gc.cull_bias.data(), static_cast<int>(gc.cull_bias.size()), gc.cull_slti.data(),
                                   static_cast<int>(gc.cull_slti.size()), gc.cull_range.data(),
                                   static_cast<int>(gc.cull_range.size()));
    list(WS_LIST_SLTI_LOWER, gc.cull_slti_lower);
    list(WS_LIST_NEGSUB, gc.cull_negsub);
    list(WS_LIST_VXRANGE, gc.cull_vxrange);
    list(WS_LIST_DEPTH, gc.cull_depth);
    list(WS_LIST_PLANE_NX, gc.cull_plane_nx);
    list(WS_LIST_XCLIP_LOAD, gc.cull_xclip_load);
    list(WS_LIST_BLTZ, gc.cull_bltz);
    list(WS_LIST_BGEZ, gc.cull_bgez);
    list(WS_LIST_BRANCH_KEEP, gc.cull_branch_keep);
    gpu_ws_set_bias_lower_cull_sites(gc.cull_bias_lower.data(), static_cast<int>(gc.cull_bias_lower.size()));
    // The width is one value for the whole list, not one per site; ws_site_result later passes the
    // configured width with each load it adjusts.
    gpu_ws_set_clip_edge_x_load_sites(gc.cull_clip_edge_x_load.data(), static_cast<int>(gc.cull_clip_edge_x_load.size()),
                                      static_cast<int>(gc.clip_edge_width));
    gpu_ws_set_cull_imms(gc.cull_w_imms.data(), static_cast<int>(gc.cull_w_imms.size()), gc.cull_h_imms.data(),
                         static_cast<int>(gc.cull_h_imms.size()));
    gpu_ws_set_auto_hooks(gc.auto_screen_x, gc.auto_backdrop);
    psx_ws_set_backdrop_sites(gc.backdrop_x.data(), static_cast<int>(gc.backdrop_x.size()));

    const auto& mr = gc.cull_masked_reject;
    // The column vectors are temporaries that live until the end of this statement. Their pointers
    // are good for the duration of the call and no longer, so data() must not be stored in a
    // variable first. The packed, keep, scale, bound and angle calls below depend on the same
    // lifetime.
    gpu_ws_set_masked_reject_sites(column(mr, &WidescreenMaskedRejectSite::address).data(),
                                   column(mr, &WidescreenMaskedRejectSite::expected).data(),
                                   column(mr, &WidescreenMaskedRejectSite::reject_mask).data(),
                                   static_cast<int>(mr.size()));
    const auto& px = gc.cull_packed_x;
    gpu_ws_set_packed_x_sites(column(px, &WidescreenPackedXSite::address).data(),
                              column(px, &WidescreenPackedXSite::expected).data(), static_cast<int>(px.size()));
    const auto& keep = gc.cull_keep;
    gpu_ws_set_cull_keep_sites(column(keep, &WidescreenCullKeepSite::address).data(),
                               column(keep, &WidescreenCullKeepSite::expected).data(),
                               column(keep, &WidescreenCullKeepSite::result).data(), static_cast<int>(keep.size()));
    // Four columns of one list go in parallel, so a single count covers them all. A new field
    // needs its own column here and the same position in the setter's parameters.
    const auto& sc = gc.cull_scale;
    gpu_ws_set_cull_scale_sites(column(sc, &WidescreenCullScaleSite::address).data(),
                                column(sc, &WidescreenCullScaleSite::expected).data(),
                                column(sc, &WidescreenCullScaleSite::operand).data(),
                                column(sc, &WidescreenCullScaleSite::half_extent).data(), static_cast<int>(sc.size()));
    const auto& sb = gc.signed_x_bound;
    gpu_ws_set_signed_x_bound_sites(column(sb, &WidescreenSignedBoundSite::address).data(),
                                    column(sb, &WidescreenSignedBoundSite::expected).data(),
                                    static_cast<int>(sb.size()));

    // kinds, consumers and consumer_words get one entry per site, while the fold and register
    // arrays get four. Slot k of site i is at 4 * i + k, so slot 1 of the third site (i = 2) is
    // element 9.
    std::vector<uint32_t> kinds, fold_addrs, fold_words, regs, consumers, consumer_words;
    for (const WidescreenSxyCullSite& x : gc.cull_sxy) {
        kinds.push_back(x.kind);
        for (size_t k = 0; k < 4; k++) {
            // Short lists are padded with 0 to keep the stride of four: a site with three folds
            // fills slots 0 to 2 and gets 0 in slot 3. Without the padding, every later site would
            // be read from the wrong place. Entries past the fourth are not passed on.
            fold_addrs.push_back(k < x.fold_addresses.size() ? x.fold_addresses[k] : 0);
            fold_words.push_back(k < x.fold_expected.size() ? x.fold_expected[k] : 0);
            regs.push_back(k < x.vertex_regs.size() ? x.vertex_regs[k] : 0);
        }
        consumers.push_back(x.consumer_address);
        consumer_words.push_back(x.consumer_expected);
    }
    // The count is the number of sites, taken from kinds, and not the length of the arrays that
    // hold four entries per site.
    gpu_ws_set_sxy_cull_sites(kinds.data(), fold_addrs.data(), fold_words.data(), regs.data(), consumers.data(),
                              consumer_words.data(), static_cast<int>(kinds.size()));
    // The backface tables belong to the plug-ins, which fill them again at this session's activation.
    ws_nclip_reset();

    const auto& an = gc.cull_angle;
    gpu_ws_set_angle_sites(column(an, &WidescreenAngleSite::address).data(),
                           column(an, &WidescreenAngleSite::expected).data(), static_cast<int>(an.size()));

    gpu_ws_set_auto_ui_squash(gc.auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(gc.auto_ui_in_place);
    gpu_ws_set_auto_ui_proportional(gc.auto_ui_proportional);

    const auto& ac = gc.aspect_cone_sites;
    // Converts a column of another integer type to uint32_t element by element. Casting the
    // pointer instead would read neighbouring elements as one value if the field were narrower.
    const auto u32 = [](const auto& v) {
        std::vector<uint32_t> out(v.size());
        std::transform(v.begin(), v.end(), out.begin(), [](auto x) { return static_cast<uint32_t>(x); });
        return out;
    };
    // Bytes are used because std::vector<bool> packs its elements and offers no pointer to them
    // for the call below.
    std::vector<uint8_t> guards;
    for (const WidescreenAspectConeSite& c : ac) guards.push_back(c.queue_guard ? 1 : 0);
    // The casts are written out because a braced list rejects narrowing conversions. Both arrays
    // are named locals, so they are still alive when the call below reads them.
    const std::array<int32_t, 3> offsets{static_cast<int32_t>(gc.forward_offsets[0]), static_cast<int32_t>(gc.forward_offsets[1]),
                                         static_cast<int32_t>(gc.forward_offsets[2])};
    const std::array<int32_t, 3> caps{static_cast<int32_t>(gc.queue_capacities[0]), static_cast<int32_t>(gc.queue_capacities[1]),
                                      static_cast<int32_t>(gc.queue_capacities[2])};
    // The z register column comes before the y column. All four register columns have the same
    // type, so swapping two of them would still compile and only show up as wrong culling. The
    // nested column and u32 temporaries last until the call returns.
    gpu_ws_set_aspect_cone(column(ac, &WidescreenAspectConeSite::address).data(),
                           column(ac, &WidescreenAspectConeSite::expected).data(),
                           column(ac, &WidescreenAspectConeSite::cosine_threshold).data(),
                           u32(column(ac, &WidescreenAspectConeSite::object_reg)).data(),
                           u32(column(ac, &WidescreenAspectConeSite::x_reg)).data(),
                           u32(column(ac, &WidescreenAspectConeSite::z_reg)).data(),
                           u32(column(ac, &WidescreenAspectConeSite::y_reg)).data(), guards.data(),
                           static_cast<int>(ac.size()), gc.forward_addr, offsets.data(),
                           static_cast<int>(gc.object_type_offset), static_cast<int>(gc.hysteresis_pixels),
                           static_cast<int>(gc.queue_reserve), gc.queue_count_addrs.data(), caps.data(),
                           gc.queue_type_masks.data());

    gte_ws_configure_dome_sites(gc.dome_call_sites.data(), static_cast<int32_t>(gc.dome_call_sites.size()));

    // Rebuilds the configuration's records in the layout the draw-distance setter takes. The
    // braces fill members by position, so the order address, expected word, register, maximum must
    // follow that struct.
    std::vector<PsxDrawDistanceClampSite> clamps;
    for (const DrawDistanceClampSite& c : gc.draw_distance_clamps)
        clamps.push_back({c.address, c.expected, static_cast<uint32_t>(c.reg), c.max});
    psx_draw_distance_set_clamp_sites(clamps.data(), static_cast<int>(clamps.size()));
    std::vector<PsxImmediateSite> imms;
    for (const ModImmediateSite& m : gc.mod_immediate_sites) {
        // The empty braces zero the value array first, so a site with three values has 0 in the
        // entries after them instead of leftover stack contents.
        PsxImmediateSite r{m.address, m.expected, m.group, static_cast<uint32_t>(m.values.size()), {}};
        std::copy_n(m.values.begin(), std::min<size_t>(m.values.size(), 16), r.values);
        imms.push_back(r);
    }
    psx_mod_immediate_set_sites(imms.data(), static_cast<int>(imms.size()));
}

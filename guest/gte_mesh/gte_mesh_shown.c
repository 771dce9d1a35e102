/* gte_mesh as the product shows it: the same meshes, then the display on and the picture kept. */
#define GTE_MESH_SHOWN 1
#include "gte_mesh.c"

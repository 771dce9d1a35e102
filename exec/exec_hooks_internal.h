/* The execution spine's hook table as exec's files and the inline wrappers of exec_hooks.h reach
 * it; other folders read it through exec_hooks_get and change it through exec_set_hooks. */
#ifndef PSX_EXEC_EXEC_HOOKS_INTERNAL_H
#define PSX_EXEC_EXEC_HOOKS_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ExecHooks ExecHooks;
extern ExecHooks g_exec_hooks;

#ifdef __cplusplus
}
#endif

#endif

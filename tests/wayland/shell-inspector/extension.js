// Test bed only: opens the shell's Eval to the tests, so that they wait on the shell's own
// state (a menu open, where its entries are, which windows take input) instead of on
// pictures the orb and its bubble may share.
let wasUnsafe = false;

function init() {
    return {
        enable() {
            wasUnsafe = global.context.unsafe_mode;
            global.context.unsafe_mode = true;
        },
        disable() {
            global.context.unsafe_mode = wasUnsafe;
        },
    };
}


function init() {
    return new Inspector();
}

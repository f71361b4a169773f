// Linked with the whole of one layer's library and only the layers below it: a symbol the layer
// uses but another layer defines (a member declared in one library and defined in another) is left
// undefined, and the build stops there.
int main()
{
    return 0;
}

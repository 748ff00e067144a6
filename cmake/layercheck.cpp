// Empty: the layer check is a shared library made only of one folder's library, linked with
// nothing but the libraries that folder may use.

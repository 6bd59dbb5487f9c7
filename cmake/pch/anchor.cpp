int mercalo_pch_anchor()
{
    return 0;
}

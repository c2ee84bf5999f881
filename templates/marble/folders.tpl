<!DOCTYPE html>
<html lang="en">
<head>
<title>Folders - %%product%%</title>
%%include%%head.inc%%
%%include%%lists.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
<h1>Folders</h1>
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
%%include%%notice.inc%%
%%ifdef%%error%%<div class="alert" role="alert">%%error%%</div>%%endif%%
<form method="post" action="%%action%%" id="folders">
<input type="hidden" name="utoken" value="%%utoken%%">
<table class="messages folders">
<thead><tr><th scope="col">Folder</th><th scope="col" class="num">Messages</th><th scope="col" class="num">Unread</th><th scope="col" class="num">New</th><th scope="col" class="num">Size</th><th scope="col" class="ctl">Rename or delete</th></tr></thead>
<tbody>
%%begin_flist%%
<tr><td><a href="%%f_href%%">%%f_name%%</a></td><td class="num" data-label="Messages">%%f_msgs%%</td><td class="num" data-label="Unread">%%f_unread%%</td><td class="num" data-label="New">%%f_new%%</td><td class="num" data-label="Size">%%f_size%% KB</td><td class="ctl">%%f_newname%% %%f_rename%% %%f_delete%%</td></tr>
%%end_flist%%
</tbody>
<tfoot><tr><td>All folders</td><td class="num" data-label="Messages">%%f_tmsgs%%</td><td class="num" data-label="Unread">%%f_tunread%%</td><td class="num" data-label="New">%%f_tnew%%</td><td class="num" data-label="Size">%%f_tsize%% KB</td><td class="ctl"></td></tr></tfoot>
</table>
<div class="toolbar">
<label for="newname">New folder</label>
<input type="text" id="newname" name="newname">
<button type="submit" name="fld_create" value="1">Create</button>
</div>
</form>
<form class="toolbar" method="post" action="%%action%%" id="trash_empty">
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="cmd" value="empty_trash">
<button type="submit" class="secondary">Empty trash</button>
</form>
<p class="hint">A folder can be deleted once it is empty. The first three folders belong to the system and cannot be renamed or deleted.</p>
%%include%%foot.inc%%
</main>
</body>
</html>
